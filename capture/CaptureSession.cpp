#include "CaptureSession.h"

#include <filesystem>
#include <ostream>

#include "CaptureInfo.h"
#include "RecordingLibUsb.h"
#include "ReplayLibUsb.h"

bool IsCaptureOption(const std::string& arg) {
  return arg == "--capture" || arg == "--replay" || arg == "--replay-device";
}

bool ParseCaptureOption(const std::vector<std::string>& args, size_t& i,
                        TCliCaptureOptions& options, std::string& error) {
  const std::string& option = args[i];
  if (i + 1 >= args.size()) {
    error = option + " needs an argument";
    return false;
  }
  const std::string& value = args[++i];
  if (option == "--replay-device") {
    if (options.Device.Given) {
      error = "--replay-device may be given once";
      return false;
    }
    if (!UsbCapture::ParseDeviceFilter(value, options.Device)) {
      error = "--replay-device takes BUS:DEV, for example 1:5";
      return false;
    }
    return true;
  }
  std::string& file = option == "--capture" ? options.CaptureFile : options.ReplayFile;
  if (!file.empty()) {
    error = option + " may be given once";
    return false;
  }
  file = value;
  return true;
}

std::string CaptureUsageText() {
  return "       velorn-cli [--capture FILE] [--replay FILE [--replay-device BUS:DEV]] ...\n"
         "       velorn-cli capture-info FILE [--extract DIR] [--replay-device BUS:DEV]\n"
         "--capture records every USB transfer as a pcap file (link type 220) that Wireshark\n"
         "opens; --replay answers from a capture in place of the G2 and exits 1 at the first\n"
         "difference; capture-info summarises a capture and --extract writes its downloaded\n"
         "patches into DIR.\n";
}

TCliCaptureSession::TCliCaptureSession(const TCliCaptureOptions& options, TLibUsb& base,
                                       std::ostream& err, const char* program)
    : Base(base) {
  try {
    if (!options.ReplayFile.empty()) {
      const UsbCapture::TCapture capture = UsbCapture::ReadCapture(options.ReplayFile);
      const UsbCapture::TCaptureDevice& g2 = UsbCapture::SelectG2(capture, options.Device);
      Replay = std::make_unique<UsbCapture::TReplayLibUsb>(
          g2, UsbCapture::DeviceTransfers(capture, g2), err);
    }
    TLibUsb& inner = Replay ? static_cast<TLibUsb&>(*Replay) : base;
    if (!options.CaptureFile.empty()) {
      Recording = std::make_unique<UsbCapture::TRecordingLibUsb>(inner, options.CaptureFile);
    }
  } catch (const UsbCapture::ECaptureError& e) {
    err << program << ": " << e.what() << "\n";
    IsReady = false;
  }
}

TCliCaptureSession::~TCliCaptureSession() = default;

TLibUsb& TCliCaptureSession::Library() {
  if (Recording) return *Recording;
  if (Replay) return *Replay;
  return Base;
}

bool TCliCaptureSession::Differed() const { return Replay && Replay->Differed(); }

void TCliCaptureSession::NoteLeftOver(std::ostream& err, const char* program) const {
  if (!Replay || Replay->Differed() || Replay->Remaining() == 0) return;
  err << program << ": the replay ends with " << Replay->Remaining()
      << " recorded transfers never asked for\n";
}

int RunCaptureInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string file, folder;
  UsbCapture::TDeviceFilter device;
  for (size_t i = 1; i < args.size(); ++i) {
    const bool takesValue = args[i] == "--extract" || args[i] == "--replay-device";
    if (takesValue && i + 1 >= args.size()) {
      err << "velorn-cli: " << args[i] << " needs an argument\n";
      return 2;
    }
    if (args[i] == "--extract") {
      folder = args[++i];
    } else if (args[i] == "--replay-device") {
      if (!UsbCapture::ParseDeviceFilter(args[++i], device)) {
        err << "velorn-cli: --replay-device takes BUS:DEV, for example 1:5\n";
        return 2;
      }
    } else if (file.empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      err << "velorn-cli: unknown argument \"" << args[i] << "\"\n";
      return 2;
    }
  }
  if (file.empty()) {
    err << "velorn-cli: capture-info takes a capture file\n";
    return 2;
  }
  try {
    const UsbCapture::TCaptureSummary summary =
        UsbCapture::SummariseCapture(UsbCapture::ReadCapture(file), device);
    UsbCapture::WriteCaptureSummary(summary, out);
    if (!folder.empty()) {
      std::filesystem::create_directories(folder);
      for (const std::string& path : UsbCapture::ExtractPatches(summary, folder)) {
        out << "Extracted " << path << "\n";
      }
    }
  } catch (const UsbCapture::ECaptureError& e) {
    err << "velorn-cli: " << e.what() << "\n";
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    err << "velorn-cli: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
