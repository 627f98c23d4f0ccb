// Saving downloaded patches to files, and backing up all four slots at once: each slot
// downloaded afresh and saved as a Velorn patch file, plus the performance settings as JSON.
// Free of the window toolkit, so that another front end can run the same backup.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleActions.h"
#include "G2_USB.h"
#include "VelornPatchFile.h"

// The one place where a downloaded patch becomes a file.
TSaveResult SaveDownloadedPatch(const std::string& fileName, int slot,
                                const TG2USBInterface::TDownloadedPatch& patch, bool overwrite);

// The name of a slot's file in a backup: the patch name first, so that uploading the file gives
// the patch its name again (the upload takes the name up to the first dot), then the slot.
std::string BackupPatchFileName(int slot, const std::string& patchName);
inline constexpr const char* BackupPerformanceFileName = "performance.json";

struct TBackupReport {
  std::vector<std::string> Written;   // the files saved, in order
  std::vector<std::string> Failures;  // one sentence each: a slot not downloaded, a file not saved
  bool Cancelled = false;
};

// Called before each step with the steps done so far, the number of steps and what comes next;
// false cancels the backup before that step.
using TBackupProgress = std::function<bool(int done, int steps, const std::string& next)>;
// Given the files of the backup that exist already; true replaces them, false cancels.
using TBackupReplace = std::function<bool(const std::vector<std::string>& existing)>;

// What a backup downloaded, before anything is written: the performance settings as the JSON
// file holds them, and each slot's patch that came back.
struct TBackupDownloads {
  bool HasPerformance = false;
  std::string PerformanceJson;
  std::vector<std::pair<int, TG2USBInterface::TDownloadedPatch>> Patches;
  std::vector<std::string> Failures;
  bool Cancelled = false;
};

// Asks for the performance's version and settings, then each slot's version and patch (the
// actions on g2); progress sees steps 0 to 4 of 6. A slot whose download did not decode is
// reported with the reason; what it held before is kept for Save patch.
TBackupDownloads DownloadForBackup(TConsoleActions& actions, TG2USBInterface& g2,
                                   const TBackupProgress& progress);
// The files a backup of downloads writes into folder, in order.
std::vector<std::string> BackupFiles(const TBackupDownloads& downloads, const std::string& folder);
// Those of them that exist already.
std::vector<std::string> ExistingBackupFiles(const TBackupDownloads& downloads,
                                             const std::string& folder);
// Writes the files of downloads into folder, each replaced whole or not at all; mayReplace is
// asked first when some exist. Failures carries those of the downloads.
TBackupReport WriteBackup(const TBackupDownloads& downloads, const std::string& folder,
                          const TBackupReplace& mayReplace);

// Asks for the performance's version and settings, then each slot's version and patch (the
// actions on g2), then writes the files into folder. A slot whose download did not decode is
// reported with the reason and not saved; what it held before is kept for Save patch.
TBackupReport BackUpAllSlots(TConsoleActions& actions, TG2USBInterface& g2,
                             const std::string& folder, const TBackupProgress& progress,
                             const TBackupReplace& mayReplace);
