/*
 * Saves downloaded patches as files and backs up the performance and all four slots in one run.
 * BackUpAllSlots first downloads everything into the TG2USBInterface, then asks once about files
 * that exist, and only then writes, so a cancelled run has written nothing. A part that fails is
 * noted in the report and the others go on.
 */
#include "SlotBackup.h"

#include <sys/stat.h>

#include <utility>

#include "StateJson.h"

namespace {

constexpr int PerformanceSlot = 4;

// Holds for slots 0 to 3, giving A to D; the performance's 4 would come out as E.
std::string SlotLetter(int slot) { return std::string(1, static_cast<char>('A' + slot)); }

// stat follows links, so a link to a missing file counts as absent, while a folder of that name
// counts as present.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

TSaveResult SaveDownloadedPatch(const std::string& fileName, int slot,
                                const TG2USBInterface::TDownloadedPatch& patch, bool overwrite) {
  TVelornPatchInfo info;
  info.PatchName = patch.Name;
  info.Slot = slot;
  info.Version = patch.Version;
  return SaveVelornPatchFile(fileName, info, patch.Body, overwrite);
}

// The slot goes in just before the extension, which the name has to end with. Slots holding
// patches of the same name thus get different files.
std::string BackupPatchFileName(int slot, const std::string& patchName) {
  std::string name = VelornPatchFileName(patchName);
  const std::string extension(VelornPatchFileExtension);
  name.insert(name.size() - extension.size(), ".slot-" + SlotLetter(slot));
  return name;
}

TBackupReport BackUpAllSlots(TG2USBInterface& g2, const std::string& folder,
                             const TBackupProgress& progress, const TBackupReplace& mayReplace) {
  TBackupReport report;
  constexpr int steps = 6;  // the performance, four slots, the files
  // Without a progress callback every step goes ahead; a callback that returns false marks the
  // report as cancelled.
  auto next = [&](int done, const std::string& what) {
    if (!progress || progress(done, steps, what)) return true;
    report.Cancelled = true;
    return false;
  };

  if (!next(0, "Downloading the performance settings")) return report;
  uint8_t version = 0;
  const bool performance =
      g2.GetPatchVersion(PerformanceSlot, version) > 0 && g2.GetPerformanceSettings(version) > 0;
  if (!performance) report.Failures.push_back("The performance settings could not be downloaded.");

  std::vector<int> downloaded;
  for (int slot = 0; slot < 4; ++slot) {
    if (!next(1 + slot, "Downloading slot " + SlotLetter(slot))) return report;
    // Set aside, so that a failed download neither saves nor loses the patch of before.
    TG2USBInterface::TDownloadedPatch before = std::move(g2.DownloadedPatches[slot]);
    // A moved-from patch need not be empty, so it is reset for the test of Body below to mean that
    // something new arrived.
    g2.DownloadedPatches[slot] = {};
    if (g2.GetPatchVersion(static_cast<uint8_t>(slot), version) > 0)
      g2.DownloadPatch(static_cast<uint8_t>(slot), version);
    // The body decides, not a return value: it stays empty when the version query fails, as no
    // download is then tried.
    if (g2.DownloadedPatches[slot].Body.empty()) {
      g2.DownloadedPatches[slot] = std::move(before);
      report.Failures.push_back("Slot " + SlotLetter(slot) + " could not be downloaded.");
      continue;
    }
    downloaded.push_back(slot);
  }

  if (!next(5, "Writing the files")) return report;
  // An empty folder stays empty, which means the current one; "b" becomes "b/" and "b/" is kept.
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::pair<int, std::string>> files;
  for (int slot : downloaded)
    files.emplace_back(slot, base + BackupPatchFileName(slot, g2.DownloadedPatches[slot].Name));
  if (performance) files.emplace_back(PerformanceSlot, base + BackupPerformanceFileName);
  std::vector<std::string> existing;
  for (const auto& file : files)
    if (Exists(file.second)) existing.push_back(file.second);
  // Without a mayReplace callback, existing files are replaced unasked.
  if (!existing.empty() && mayReplace && !mayReplace(existing)) {
    report.Cancelled = true;
    return report;
  }

  for (const auto& [slot, path] : files) {
    const TSaveResult result =
        slot == PerformanceSlot
            ? SaveFileSafely(path, PerformanceJson(*g2.PerformanceSettings) + "\n", true)
            : SaveDownloadedPatch(path, slot, g2.DownloadedPatches[slot], true);
    if (result.Saved) {
      report.Written.push_back(path);
    } else {
      report.Failures.push_back(result.Message);
    }
  }
  // The result is ignored, since nothing is left to cancel.
  if (progress) progress(steps, steps, "Done");
  return report;
}
