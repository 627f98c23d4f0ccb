// velorn-cli's capture options: --capture FILE records the session, --replay FILE answers it
// from a capture (--replay-device BUS:DEV picks the G2 among several devices), and the
// capture-info command summarises a capture.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CaptureReader.h"

class TLibUsb;
namespace UsbCapture {
class TRecordingLibUsb;
class TReplayLibUsb;
}  // namespace UsbCapture

struct TCliCaptureOptions {
  std::string CaptureFile;
  bool Force = false;  // the capture may replace a file
  std::string ReplayFile;
  UsbCapture::TDeviceFilter Device;
};

bool IsCaptureOption(const std::string& arg);
// Takes the option at args[i] and its value (i moves onto the value). false and a message on a
// missing or bad value, or an option given twice.
bool ParseCaptureOption(const std::vector<std::string>& args, size_t& i,
                        TCliCaptureOptions& options, std::string& error);
// The usage lines of the capture options and of capture-info, then what they do.
std::string CaptureUsageLines();
std::string CaptureHelpText();

// The recording or the replaying library around base (the system library or the virtual G2),
// for the link to be made with. program prefixes the message when the capture cannot be written
// or read.
class TCliCaptureSession {
 public:
  TCliCaptureSession(const TCliCaptureOptions& options, TLibUsb& base, std::ostream& err,
                     const char* program = "velorn-cli");
  ~TCliCaptureSession();
  TCliCaptureSession(const TCliCaptureSession&) = delete;
  TCliCaptureSession& operator=(const TCliCaptureSession&) = delete;
  // What the link calls: the recording, else the replay, else base.
  TLibUsb& Library();
  // false when the capture could not be written or read; the message went to err.
  bool Ready() const { return IsReady; }
  // The replay met a difference (reported on err).
  bool Differed() const;
  // For a watch: the capture's time of the last poll made (recorded or replayed), empty when
  // the run neither records nor replays; and, in a replay, whether the recording polls next.
  std::function<std::optional<int64_t>()> PollTime();
  std::function<bool()> RecordedPollNext();
  // After a replay that met no difference: a note on err of the recorded transfers the run
  // never asked for, if any. It changes nothing of the run's outcome.
  void NoteLeftOver(std::ostream& err, const char* program = "velorn-cli");
  // Puts the capture in place; false when it could not be saved (the message went to err). A run
  // that opened no G2 recorded nothing and writes no file: a note on err says so.
  bool Finish();

 private:
  bool IsReady = true;
  std::ostream& Err;
  const char* Program;
  std::string CaptureFile;
  TLibUsb& Base;
  std::unique_ptr<UsbCapture::TRecordingLibUsb> Recording;
  std::unique_ptr<UsbCapture::TReplayLibUsb> Replay;
};

// capture-info FILE [--extract DIR [--force]] [--replay-device BUS:DEV]; args start with
// "capture-info".
int RunCaptureInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
