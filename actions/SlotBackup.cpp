/*
 * Copies the G2's performance settings and four slots into a folder in two stages.
 * DownloadForBackup collects everything in memory as TBackupDownloads, and WriteBackup then saves
 * that set in one go, so a front end can run the stages apart or let BackUpAllSlots join them. A
 * failed download becomes a sentence in Failures and the rest goes on; a false from a callback
 * ends the backup before anything is written. The downloads arrive through g2's own fields, so
 * actions must work on that same link.
 */
#include "SlotBackup.h"

#include <sys/stat.h>

#include <utility>

#include "StateJson.h"

namespace {

// Slots 0 to 3 become A to D.
std::string SlotLetter(int slot) { return std::string(1, static_cast<char>('A' + slot)); }

constexpr int BackupSteps = 6;  // the performance, four slots, the files

// A reason may already end its own sentence ("USB not active.").
std::string Sentence(const std::string& Text) {
  return !Text.empty() && Text.back() == '.' ? Text : Text + ".";
}

// Anything at the path counts, a folder too; a path that stat cannot reach counts as absent.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

namespace {

// Used for single saves and backups alike, so both describe a patch in the same way.
TVelornPatchInfo DownloadedPatchInfo(int slot, const TG2USBInterface::TDownloadedPatch& patch) {
  TVelornPatchInfo info;
  info.PatchName = patch.Name;
  info.Slot = slot;
  info.Version = patch.Version;
  return info;
}

}  // namespace

TSaveResult SaveDownloadedPatch(const std::string& fileName, int slot,
                                const TG2USBInterface::TDownloadedPatch& patch, bool overwrite) {
  return SaveVelornPatchFile(fileName, DownloadedPatchInfo(slot, patch), patch.Body, overwrite);
}

std::string BackupPatchFileName(int slot, const std::string& patchName) {
  return VelornSlotPatchFileName(patchName, slot);
}

TBackupDownloads DownloadForBackup(TConsoleActions& actions, TG2USBInterface& g2,
                                   const TBackupProgress& progress) {
  TBackupDownloads downloads;
  // Without a progress callback every step goes ahead. A false marks the downloads as cancelled
  // and leaves what was collected so far in them.
  auto next = [&](int done, const std::string& what) {
    if (!progress || progress(done, BackupSteps, what)) return true;
    downloads.Cancelled = true;
    return false;
  };

  if (!next(0, "Downloading the performance settings")) return downloads;
  uint8_t version = 0;
  TActionResult result = actions.VersionFor(PerformanceSlot, version);
  // The settings are requested with the version just received. If that failed, its reason stays in
  // result and is the one reported below.
  if (result.Ok()) result = actions.PerfSettings(version);
  downloads.HasPerformance = result.Ok();
  if (downloads.HasPerformance) {
    // PerformanceSettings may be dereferenced here because PerfSettings succeeds only when the
    // settings were decoded.
    downloads.PerformanceJson = PerformanceJson(*g2.PerformanceSettings) + "\n";
  } else {
    downloads.Failures.push_back(
        "The performance settings could not be downloaded: " + Sentence(result.Reason));
  }

  for (int slot = 0; slot < 4; ++slot) {
    if (!next(1 + slot, "Downloading slot " + SlotLetter(slot))) return downloads;
    // Set aside, so that a failed download neither saves nor loses the patch of before.
    TG2USBInterface::TDownloadedPatch before = std::move(g2.DownloadedPatches[slot]);
    // With the slot emptied first, a body found after the call can only come from this download.
    g2.DownloadedPatches[slot] = {};
    result = actions.Download(static_cast<uint8_t>(slot), static_cast<uint8_t>(slot));
    if (!result.Ok() || g2.DownloadedPatches[slot].Body.empty()) {
      g2.DownloadedPatches[slot] = std::move(before);
      downloads.Failures.push_back("Slot " + SlotLetter(slot) +
                                   " could not be downloaded: " + Sentence(result.Reason));
      continue;
    }
    // A copy, so the link keeps the new patch for Save patch.
    downloads.Patches.emplace_back(slot, g2.DownloadedPatches[slot]);
  }
  return downloads;
}

std::vector<std::string> BackupFiles(const TBackupDownloads& downloads, const std::string& folder) {
  // An empty folder stays empty, giving names relative to the current directory; "/tmp/b" becomes
  // "/tmp/b/".
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> files;
  for (const auto& [slot, patch] : downloads.Patches)
    files.push_back(base + BackupPatchFileName(slot, patch.Name));
  // The performance stays last: WriteBackup tells the patches from it by their index in this list.
  if (downloads.HasPerformance) files.push_back(base + BackupPerformanceFileName);
  return files;
}

std::vector<std::string> ExistingBackupFiles(const TBackupDownloads& downloads,
                                             const std::string& folder) {
  std::vector<std::string> existing;
  for (const std::string& file : BackupFiles(downloads, folder))
    if (Exists(file)) existing.push_back(file);
  return existing;
}

TBackupReport WriteBackup(const TBackupDownloads& downloads, const std::string& folder,
                          const TBackupReplace& mayReplace) {
  TBackupReport report;
  report.Failures = downloads.Failures;
  const std::vector<std::string> files = BackupFiles(downloads, folder);
  const std::vector<std::string> existing = ExistingBackupFiles(downloads, folder);
  // Without a mayReplace callback, existing files are replaced unasked.
  if (!existing.empty() && mayReplace && !mayReplace(existing)) {
    report.Cancelled = true;
    return report;
  }

  // All the files or none: a backup cut in the middle would mix two sets of patches.
  std::vector<TFileToSave> contents;
  // The index runs through files and Patches together. With slots A and C and the performance, 0
  // and 1 are patches and 2 is the JSON.
  for (size_t i = 0; i < files.size(); ++i)
    contents.push_back(i < downloads.Patches.size()
                           ? VelornPatchFileToSave(files[i],
                                                   DownloadedPatchInfo(downloads.Patches[i].first,
                                                                       downloads.Patches[i].second),
                                                   downloads.Patches[i].second.Body)
                           : TFileToSave{files[i], downloads.PerformanceJson});
  const TSaveResult saved = SaveFilesSafely(contents, true);
  if (saved.Saved) {
    report.Written = files;
  } else {
    report.Failures.push_back(saved.Message + " None of the " + std::to_string(files.size()) +
                              " files was written.");
  }
  return report;
}

TBackupReport BackUpAllSlots(TConsoleActions& actions, TG2USBInterface& g2,
                             const std::string& folder, const TBackupProgress& progress,
                             const TBackupReplace& mayReplace) {
  const TBackupDownloads downloads = DownloadForBackup(actions, g2, progress);
  TBackupReport report;
  report.Failures = downloads.Failures;
  report.Cancelled = downloads.Cancelled;
  if (downloads.Cancelled) return report;
  // The last point at which progress can cancel; the answer to the final "Done" call is ignored.
  if (progress && !progress(BackupSteps - 1, BackupSteps, "Writing the files")) {
    report.Cancelled = true;
    return report;
  }
  // Replaces the whole report; no download failure is lost, as WriteBackup starts from a copy of
  // them.
  report = WriteBackup(downloads, folder, mayReplace);
  if (!report.Cancelled && progress) progress(BackupSteps, BackupSteps, "Done");
  return report;
}
