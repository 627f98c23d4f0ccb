// Saving downloaded patches to files, and backing up all four slots at once: each slot
// downloaded afresh and saved as a Velorn patch file, plus the performance settings as JSON.
// Free of the window toolkit, so that another front end can run the same backup.
#pragma once

#include <functional>
#include <string>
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

// Asks for the performance's version and settings, then each slot's version and patch (the
// actions on g2), then writes the files into folder. A slot whose download did not decode is
// reported with the reason and not saved; what it held before is kept for Save patch.
TBackupReport BackUpAllSlots(TConsoleActions& actions, TG2USBInterface& g2,
                             const std::string& folder, const TBackupProgress& progress,
                             const TBackupReplace& mayReplace);
