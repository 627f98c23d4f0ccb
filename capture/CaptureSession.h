// velorn-cli's capture options: --capture FILE records the session, --replay FILE answers it
// from a capture (--replay-device BUS:DEV picks the G2 among several devices), and the
// capture-info command summarises a capture.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "CaptureReader.h"

class TLibUsb;
class TVirtualUsb;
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

// Puts the recording or the replaying library in place of the one in use, for its lifetime.
// program prefixes the message when the capture cannot be written or read.
class TCliCaptureSession {
 public:
  TCliCaptureSession(const TCliCaptureOptions& options, std::ostream& err,
                     const char* program = "velorn-cli");
  ~TCliCaptureSession();
  // false when the capture could not be written or read; the message went to err.
  bool Ready() const { return IsReady; }
  // The replay met a difference (reported on err).
  bool Differed() const;
  // Puts the capture in place; false when it could not be saved (the message went to err).
  bool Finish();

 private:
  bool IsReady = true;
  std::ostream& Err;
  const char* Program;
  TLibUsb* Previous = nullptr;
  std::unique_ptr<TVirtualUsb> Bus;
  std::unique_ptr<UsbCapture::TRecordingLibUsb> Recording;
  std::unique_ptr<UsbCapture::TReplayLibUsb> Replay;
};

// capture-info FILE [--extract DIR [--force]] [--replay-device BUS:DEV]; args start with
// "capture-info".
int RunCaptureInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
