// The console's actions as the window performs them, one call each: the window's buttons and
// panel, velorn-cli's actions and the fuzz session run the same code and write the same log.
// Each action also says whether the G2 gave the answer it waits for, so that a front end can
// report a failure truthfully; the log is written the same either way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "G2_USB.h"
#include "PatchFile.h"
#include "SlotDownloads.h"
#include "Stream.h"
#include "Strings.h"

struct TActionResult {
  enum class TStatus {
    Done,     // the G2 gave every answer the action waits for
    Skipped,  // nothing to send (an empty file, an empty message line); Reason may say why
    Failed,   // the G2 did not answer as awaited; Reason says how
    BadFile,  // the file cannot be used; Reason is the file's fault, nothing was sent
  };
  TStatus Status = TStatus::Done;
  std::string Reason;

  bool Ok() const { return Status == TStatus::Done || Status == TStatus::Skipped; }
  static TActionResult Fail(std::string reason) { return {TStatus::Failed, std::move(reason)}; }
};

// How often a watch asks the G2's interrupt endpoint; the system's library waits as long for a
// packet that does not come.
inline constexpr int WatchPollMs = 100;

// The slot meaning the performance where a request takes a slot.
inline constexpr uint8_t PerformanceSlot = 4;

class TConsoleActions {
 public:
  // log receives the listing's lines; the link writes the rest of the log to g2.LogLines.
  TConsoleActions(TG2USBInterface& g2, TStrings& log) : G2(g2), Log(log) {}

  // Opens the G2 as the window does at start-up; a failure raises the link's exception.
  void Open();

  TActionResult InitSeq();
  TActionResult Init();
  // version receives the slot's patch version when the reply carries one.
  TActionResult PatchVersion(uint8_t slot, uint8_t* version = nullptr);
  // The version that the window's download and mode change go on with: any positive result
  // counts, as the window has it, even when the reply is too short to carry one.
  TActionResult VersionFor(uint8_t slot, uint8_t& version);
  TActionResult List();
  // Asks for the patch version of versionSlot (the slot, or the performance in performance
  // mode) and, when VersionFor gives one, downloads the slot's patch with it.
  TActionResult Download(uint8_t slot, uint8_t versionSlot);
  TActionResult DownloadVersion(uint8_t slot, uint8_t version);
  // Prepares the file and sends it to the slot. A file that cannot be opened raises.
  TActionResult UploadFile(int32_t slot, const std::string& fileName);
  // The same for a file already read, so that a front end can look at it first (a damaged
  // Velorn patch file is sent only when the user asks for it).
  TActionResult UploadPrepared(int32_t slot, TPreparedUpload& upload);
  TActionResult Upload(int32_t slot, TMemoryStream& stream);
  // Reads what the G2 has waiting; "No messages from G2..." when nothing came, unless the poll
  // is one of a watch's, which says nothing then.
  TActionResult Poll(bool sayWhenNothing = true);
  // The window's message line: hex digits in pairs, anything else skipped.
  TActionResult SendMessageLine(std::string_view text);
  TActionResult Send(const TByteBuffer& payload);
  TActionResult SelectSlot(uint8_t slot);
  TActionResult SelectVariation(int32_t slot, int32_t variation);
  TActionResult SetPerfMode(int32_t mode);
  TActionResult InitMode(uint8_t version);
  TActionResult PerfSettings(uint8_t version);
  TActionResult PatchName(uint8_t slot, uint8_t version, std::string* name = nullptr);
  TActionResult SetPatchParam(int32_t slot, uint8_t location, uint8_t module, uint8_t parameter,
                              uint8_t value, uint8_t variation);
  // Sets one field of a variation's settings; its address comes from VariationParameters.h.
  TActionResult SetPatchSetting(int32_t slot, int32_t variation, uint8_t TVariation::*setting,
                                uint8_t value);
  TActionResult PlayTestNote();

  TG2USBInterface& Link() { return G2; }

  // Each slot's last two downloads, for a script's diff. NoteDownloads takes the link's
  // downloads as they stand; the script language calls it before each action, so that every
  // download since the last action counts, a window button's among them.
  const TSlotDownloads& Downloads() const { return History; }
  void NoteDownloads() {
    for (int slot = 0; slot < 4; ++slot)
      History.Take(slot, G2.DownloadedPatches[static_cast<size_t>(slot)]);
  }

  // How the front end spends the time between a watch's polls, until the next poll is due (it
  // may end early); empty: the watch's own sleep. velorn-cli hands on the log first, the window
  // keeps its events flowing.
  std::function<void(std::chrono::steady_clock::time_point)> WatchWait;
  // When the run records or replays a capture: the capture's time, in microseconds, of the last
  // poll's interrupt transfer. A watch decides by these times whether to poll again, so that its
  // replay polls exactly as often as its recording did. Empty: the watch keeps the steady clock.
  std::function<std::optional<int64_t>()> PollTime;
  // In a replay: whether the recording's next transfer is a poll. A replayed watch ends where
  // its recording went on with something else, and does not wait between polls.
  std::function<bool()> RecordedPollNext;
  // Told true before a test note is struck and false once its release went out (or could not):
  // a front end whose Stop ends an action between transfers holds the Stop meanwhile, so that
  // a stopped note never keeps sounding.
  std::function<void(bool holding)> HoldStop;

 private:
  TG2USBInterface& G2;
  TStrings& Log;
  TSlotDownloads History;
};
