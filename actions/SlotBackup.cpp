#include "SlotBackup.h"

#include <sys/stat.h>

#include <utility>

#include "StateJson.h"

namespace {

std::string SlotLetter(int slot) { return std::string(1, static_cast<char>('A' + slot)); }

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

namespace {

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

TBackupReport BackUpAllSlots(TConsoleActions& actions, TG2USBInterface& g2,
                             const std::string& folder, const TBackupProgress& progress,
                             const TBackupReplace& mayReplace) {
  TBackupReport report;
  constexpr int steps = 6;  // the performance, four slots, the files
  auto next = [&](int done, const std::string& what) {
    if (!progress || progress(done, steps, what)) return true;
    report.Cancelled = true;
    return false;
  };

  if (!next(0, "Downloading the performance settings")) return report;
  uint8_t version = 0;
  TActionResult result = actions.VersionFor(PerformanceSlot, version);
  if (result.Ok()) result = actions.PerfSettings(version);
  const bool performance = result.Ok();
  if (!performance)
    report.Failures.push_back("The performance settings could not be downloaded: " + result.Reason +
                              ".");

  std::vector<int> downloaded;
  for (int slot = 0; slot < 4; ++slot) {
    if (!next(1 + slot, "Downloading slot " + SlotLetter(slot))) return report;
    // Set aside, so that a failed download neither saves nor loses the patch of before.
    TG2USBInterface::TDownloadedPatch before = std::move(g2.DownloadedPatches[slot]);
    g2.DownloadedPatches[slot] = {};
    result = actions.Download(static_cast<uint8_t>(slot), static_cast<uint8_t>(slot));
    if (!result.Ok() || g2.DownloadedPatches[slot].Body.empty()) {
      g2.DownloadedPatches[slot] = std::move(before);
      report.Failures.push_back("Slot " + SlotLetter(slot) +
                                " could not be downloaded: " + result.Reason + ".");
      continue;
    }
    downloaded.push_back(slot);
  }

  if (!next(5, "Writing the files")) return report;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::pair<int, std::string>> files;
  for (int slot : downloaded)
    files.emplace_back(slot, base + BackupPatchFileName(slot, g2.DownloadedPatches[slot].Name));
  if (performance) files.emplace_back(PerformanceSlot, base + BackupPerformanceFileName);
  std::vector<std::string> existing;
  for (const auto& file : files)
    if (Exists(file.second)) existing.push_back(file.second);
  if (!existing.empty() && mayReplace && !mayReplace(existing)) {
    report.Cancelled = true;
    return report;
  }

  // All the files or none: a backup cut in the middle would mix two sets of patches.
  std::vector<TFileToSave> contents;
  for (const auto& [slot, path] : files)
    contents.push_back(
        slot == PerformanceSlot
            ? TFileToSave{path, PerformanceJson(*g2.PerformanceSettings) + "\n"}
            : VelornPatchFileToSave(path, DownloadedPatchInfo(slot, g2.DownloadedPatches[slot]),
                                    g2.DownloadedPatches[slot].Body));
  const TSaveResult saved = SaveFilesSafely(contents, true);
  if (saved.Saved) {
    for (const auto& file : files) report.Written.push_back(file.second);
  } else {
    report.Failures.push_back(saved.Message + " None of the " + std::to_string(files.size()) +
                              " files was written.");
  }
  if (progress) progress(steps, steps, "Done");
  return report;
}
