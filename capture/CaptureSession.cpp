/*
 * Connects the command line to USB capture: parses the capture options, layers recording and
 * replay over a base library, and runs the capture-info command. TCliCaptureSession builds its
 * layers in the constructor, so Ready() has to be checked before a run uses Library(). Calls then
 * go through the recording, if any, to the replay or else the base library. After the run,
 * NoteLeftOver reports recorded transfers that were not asked for, and Finish settles the capture
 * file. RunCaptureInfo stands apart and needs no session.
 */
#include "CaptureSession.h"

#include <filesystem>
#include <ostream>

#include "CaptureInfo.h"
#include "Interruption.h"
#include "RecordingLibUsb.h"
#include "ReplayLibUsb.h"
#include "TerminalText.h"

bool IsCaptureOption(const std::string& arg) {
  return arg == "--capture" || arg == "--replay" || arg == "--replay-device";
}

// i is moved onto the value even when the value is then refused. An option whose target is already
// filled counts as given twice.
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

std::string CaptureUsageLines() {
  return "       velorn-cli [--capture FILE [--force]] [--replay FILE [--replay-device BUS:DEV]] "
         "...\n"
         "       velorn-cli capture-info FILE [--extract DIR [--force]] [--replay-device "
         "BUS:DEV]\n";
}

std::string CaptureHelpText() {
  return "--capture records every USB transfer as a pcap file (link type 220) that Wireshark\n"
         "opens; --replay answers from a capture in place of the G2 and exits 1 at the first\n"
         "difference; capture-info summarises a capture and --extract writes its downloaded\n"
         "patches into DIR. A file that is there already is replaced only with --force.\n";
}

TCliCaptureSession::TCliCaptureSession(const TCliCaptureOptions& options, TLibUsb& base,
                                       std::ostream& err, const char* program)
    : Err(err), Program(program), Base(base) {
  try {
    if (!options.ReplayFile.empty()) {
      // Read as the replay goes: a capture of any size is replayed in little memory.
      auto stream =
          std::make_shared<UsbCapture::TG2TransferStream>(options.ReplayFile, options.Device);
      if (!stream->Note().empty()) err << program << ": " << TerminalText(stream->Note()) << "\n";
      // The lambda shares ownership of the stream, which keeps it alive after this block for as
      // long as the function is held. A std::function needs a callable that can be copied, which a
      // unique_ptr capture would prevent.
      Replay = std::make_unique<UsbCapture::TReplayLibUsb>(
          stream->G2(), [stream](UsbCapture::TTransfer& t) { return stream->Next(t); }, err);
    }
    // The replay is made first so that a recording can wrap it; with both options the new capture
    // records the replayed answers.
    TLibUsb& inner = Replay ? static_cast<TLibUsb&>(*Replay) : base;
    if (!options.CaptureFile.empty()) {
      Recording =
          std::make_unique<UsbCapture::TRecordingLibUsb>(inner, options.CaptureFile, options.Force);
      CaptureFile = options.CaptureFile;
    }
  } catch (const UsbCapture::ECaptureError& e) {
    // A wait for the replay's capture ended by a signal: the program says it was interrupted.
    if (Interruption() == 0) err << program << ": " << TerminalText(e.what()) << "\n";
    // An ECaptureError does not leave the constructor; without this flag the session would pass
    // for a working one over the base library.
    IsReady = false;
  }
}

// Defined here, where both library types are complete, since the header only declares them and
// unique_ptr must be able to delete them.
TCliCaptureSession::~TCliCaptureSession() = default;

TLibUsb& TCliCaptureSession::Library() {
  if (Recording) return *Recording;
  if (Replay) return *Replay;
  return Base;
}

// The function returned holds a bare pointer into this session and must not be called after it is
// gone. The same goes for RecordedPollNext.
std::function<std::optional<int64_t>()> TCliCaptureSession::PollTime() {
  // A replay recorded again follows the first recording's times.
  if (Replay) return [replay = Replay.get()] { return replay->LastPollMicroseconds(); };
  if (Recording) return [recording = Recording.get()] { return recording->LastPollMicroseconds(); };
  return {};
}

std::function<bool()> TCliCaptureSession::RecordedPollNext() {
  if (!Replay) return {};
  return [replay = Replay.get()] { return replay->NextPollMicroseconds().has_value(); };
}

bool TCliCaptureSession::Differed() const { return Replay && Replay->Differed(); }

void TCliCaptureSession::NoteLeftOver(std::ostream& err, const char* program) {
  if (!Replay || Replay->Differed()) return;
  if (const size_t left = Replay->Remaining(); left > 0)
    err << program << ": the replay ends with " << left << " recorded transfers never asked for\n";
}

bool TCliCaptureSession::Finish() {
  if (!Recording) return true;
  const std::string problem = Recording->Finish();
  // A dropped capture is just noted; the result depends on problem alone.
  if (Recording->Dropped())
    Err << Program << ": note: the capture was not written to \"" << EchoText(CaptureFile)
        << "\": no G2 was opened\n";
  if (problem.empty()) return true;
  Err << Program << ": " << TerminalText(problem) << "\n";
  return false;
}

// Returns 0 on success, 1 when reading or extracting fails, 2 for bad arguments, and 128 plus the
// signal number when interrupted, so 130 for SIGINT.
int RunCaptureInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string file, folder;
  bool force = false;
  UsbCapture::TDeviceFilter device;
  auto usage = [&err](const std::string& message) {
    err << "velorn-cli: " << EchoText(message) << "\n";
    return 2;
  };
  for (size_t i = 1; i < args.size(); ++i) {
    // Checked here once, so that the ++i in the branches below cannot step past the end.
    const bool takesValue = args[i] == "--extract" || args[i] == "--replay-device";
    if (takesValue && i + 1 >= args.size()) return usage(args[i] + " needs an argument");
    if (args[i] == "--extract") {
      folder = args[++i];
    } else if (args[i] == "--force") {
      force = true;
    } else if (args[i] == "--replay-device") {
      if (!UsbCapture::ParseDeviceFilter(args[++i], device))
        return usage("--replay-device takes BUS:DEV, for example 1:5");
    } else if (file.empty() && (args[i] == "-" || args[i].rfind("-", 0) != 0)) {
      // A lone "-" is accepted as standard input; unknown words starting with a dash, and a second
      // file, end up in the last branch.
      file = args[i];
    } else {
      err << "velorn-cli: unknown argument \"" << EchoText(args[i]) << "\"\n";
      return 2;
    }
  }
  if (file.empty()) return usage("capture-info takes a capture file");
  if (force && folder.empty()) return usage("--force goes with --extract");
  try {
    UsbCapture::TCaptureNotes notes;
    const UsbCapture::TCaptureSummary summary =
        UsbCapture::SummariseCaptureFile(file, device, !folder.empty(), notes);
    for (const std::string& note : notes) err << "velorn-cli: " << TerminalText(note) << "\n";
    UsbCapture::WriteCaptureSummary(summary, out);
    if (!folder.empty()) {
      // Made only after the capture was read and summarised, so an unreadable capture leaves no
      // new folder behind.
      std::filesystem::create_directories(folder);
      for (const std::string& path : UsbCapture::ExtractPatches(summary, folder, force)) {
        out << "Extracted " << TerminalText(path) << "\n";
      }
    }
  } catch (const UsbCapture::ECaptureError& e) {
    // A wait for the capture ended by a signal is the signal's end.
    if (const int signal = Interruption(); signal != 0) {
      err << "velorn-cli: interrupted\n";
      return 128 + signal;
    }
    err << "velorn-cli: " << TerminalText(e.what()) << "\n";
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    err << "velorn-cli: " << TerminalText(e.what()) << "\n";
    return 1;
  }
  return 0;
}
