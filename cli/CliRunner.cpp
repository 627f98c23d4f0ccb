#include "CliRunner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "CliFiles.h"
#include "CliPatchExplorer.h"
#include "CliShell.h"
#include "CliTexts.h"
#include "ConsoleActions.h"
#include "G2_USB.h"
#include "HexText.h"
#include "Interruption.h"
#include "PatchFile.h"
#include "SafeFile.h"
#include "ScriptLanguage.h"
#include "ScriptWatch.h"
#include "StateJson.h"
#include "VelornPatchFile.h"
#include "VelornVersion.h"
#include "VirtualUsb.h"

void TLogPrinter::Add(const std::string& line) {
  if (!Terminal) {
    Out << Latin1ToUtf8(line) << '\n';
    return;
  }
  Out << Latin1ToUtf8(ShownLogLine(line)) << '\n';
}

void TLogPrinter::Flush() { Out.flush(); }

namespace {

std::string Quoted(const std::string& text) { return QuotedWord(text); }

std::string FileLabel(const std::string& file) {
  return file == "-" ? std::string(CliTexts::StandardInput) : Quoted(file);
}

// Output that is checked after every write: a full disk or a closed pipe is reported once.
class TCheckedOut {
 public:
  explicit TCheckedOut(std::ostream& out) : Out(out) {}
  // false once a write failed; the system's reason is kept.
  bool Flush() {
    Out.flush();
    if (!Out && Error == 0) Error = errno != 0 ? errno : EIO;
    return Error == 0;
  }
  // Reports a failed write on err; the exit status to add.
  bool Report(std::ostream& err) {
    if (Flush()) return true;
    err << CliTexts::Prefix << CliTexts::CannotWriteOutput << std::strerror(Error) << "\n";
    return false;
  }

 private:
  std::ostream& Out;
  int Error = 0;
};

// A run stopped by a signal says so and exits 128 + the signal.
int Interrupted(int signal, std::ostream& err) {
  err << CliTexts::Prefix << CliTexts::Interrupted << "\n";
  return 128 + signal;
}

int Inspect(const std::string& file, const TCliStreams& io) {
  const std::string label = FileLabel(file);
  std::string bytes, error;
  // Only a regular file has an end to wait for; a patch file is never larger than the limit.
  if (file != "-") error = PatchFileProblem(file);
  if (!error.empty() ||
      !ReadWholeFile(file, io.In, bytes, error, MaxPatchFileSize, PatchFileTooLarge)) {
    if (const int signal = Interruption(); signal != 0) return Interrupted(signal, io.Err);
    io.Err << CliTexts::Prefix << label << ": " << error << "\n";
    return 1;
  }
  TMemoryStream source(TByteBuffer(bytes.begin(), bytes.end()));
  bytes = std::string();
  TPreparedUpload upload = PrepareUploadStream(file, source);
  if (upload.Kind == TUploadFileKind::Empty) {
    io.Err << CliTexts::Prefix << label << " " << EmptyPatchFile << "\n";
    return 1;
  }
  if (upload.Kind == TUploadFileKind::Unusable) {
    io.Err << CliTexts::Prefix << label << " " << CliTexts::CannotDecode << upload.Reason << "\n";
    return 1;
  }
  // A damaged trailer is noted and the body still decoded: the damage may lie in the trailer
  // alone. It fails the run all the same, since the file no longer vouches for its body.
  const std::string trailerNote = VelornTrailerNote(upload);
  if (!trailerNote.empty()) io.Err << CliTexts::Prefix << label << ": " << trailerNote << "\n";
  const bool damaged = CheckVelornTrailer(upload).Damaged();
  TMemoryStream& stream = upload.Stream;
  stream.SetPosition(0);
  TPatchChunk chunk;
  int64_t bodyStart = 0;
  try {
    const std::string name = chunk.ReadName(stream);
    bodyStart = stream.GetPosition();
    chunk.ReadChunk(stream);
    TPatch patch;
    patch.Init();
    patch.Read(stream, chunk);
    io.Out << InspectJson(name, patch);
  } catch (const std::exception& e) {
    // Where the decode stopped: the section being read and how far into the body.
    char where[64];
    std::snprintf(where, sizeof where, CliTexts::DecodeStoppedAt, chunk.Id,
                  static_cast<long long>(stream.GetPosition() - bodyStart));
    io.Err << CliTexts::Prefix << label << ": " << e.what() << where << "\n";
    return 1;
  }
  TCheckedOut out(io.Out);
  return out.Report(io.Err) && !damaged ? 0 : 1;
}

// The library the run talks to: the system's, or the virtual G2 (with its random faults when
// asked), for as long as the program runs.
class TSimulation {
 public:
  explicit TSimulation(const TCliCommand& command) {
    if (!command.Sim) return;
    Bus = std::make_unique<TVirtualUsb>();
    if (command.SimFaults) Bus->Device().InjectRandomFaults(command.SimFaultSeed);
  }
  TLibUsb& Library() { return Bus ? static_cast<TLibUsb&>(*Bus) : SystemLibUsb(); }

 private:
  std::unique_ptr<TVirtualUsb> Bus;
};

// Runs one action; false, with one line on err, when it failed.
bool Run(TConsoleActions& actions, const TScriptAction& action, std::ostream& err) {
  TActionResult result;
  try {
    result = RunScriptAction(actions, action);
  } catch (const std::exception& e) {
    result = TActionResult::Fail(e.what());
  }
  const std::string failure = ActionFailure(action, result);
  if (failure.empty()) return true;
  err << CliTexts::Prefix << failure << "\n";
  return false;
}

// A script is checked whole before it runs, so it is held whole: a pipe that never ends must
// stop somewhere. Millions of actions fit.
constexpr size_t MaxScriptSize = size_t{64} << 20;
static_assert(MaxScriptSize == 67108864, "CliTexts::ScriptTooLarge names the limit");

int UsageError(const std::string& error, std::ostream& err) {
  err << CliTexts::Prefix << error << "\n" << ShortUsageText();
  return 2;
}

// Help or the version, which end the run.
int PrintHelpOrVersion(const TCliCommand& command, const TCliStreams& io) {
  if (command.Help)
    io.Out << HelpText();
  else
    io.Out << CliTexts::Program << " " << VelornVersion << "\n";
  TCheckedOut out(io.Out);
  return out.Report(io.Err) ? 0 : 1;
}

// The actions of -e, and the script's text, read and checked before the first message goes out;
// the exit status when that failed, or -1.
int ReadActions(const TCliCommand& command, const TCliStreams& io,
                std::vector<TScriptAction>& actions, std::string& script) {
  std::string error;
  for (size_t i = 0; i < command.Expressions.size(); ++i) {
    TScriptAction action;
    if (!ParseAction(command.Expressions[i], CliTexts::Expression + std::to_string(i + 1), action,
                     error))
      return UsageError(error, io.Err);
    actions.push_back(std::move(action));
  }
  if (!command.HasScript) return -1;
  if (!ReadWholeFile(command.ScriptFile, io.In, script, error, MaxScriptSize,
                     CliTexts::ScriptTooLarge, MaxScriptLineLength)) {
    if (const int signal = Interruption(); signal != 0) return Interrupted(signal, io.Err);
    io.Err << CliTexts::Prefix << CliTexts::CannotReadScript << FileLabel(command.ScriptFile)
           << ": " << error << "\n";
    return 1;
  }
  if (!WalkScript(
          script, [](TScriptAction&) { return true; }, error))
    return UsageError(error, io.Err);
  return -1;
}

// The state's file is taken before anything is sent, so that a run that cannot keep
// its state fails first; it is written only at the end.
bool OpenStateFile(const TCliCommand& command, TSafeFileWriter& stateFile, std::ostream& err) {
  if (!command.HasState) return true;
  const TSaveResult opened = stateFile.Open(command.StateFile, command.Force);
  if (!opened.Saved) err << CliTexts::Prefix << TerminalText(opened.Message) << "\n";
  return opened.Saved;
}

// Writes the state at the end of a run; false when writing it failed. Only a run that did all
// it was asked replaces the state of an earlier one: default values, or those of a run cut
// short, would replace it for nothing. why is the reason it did not, or null.
bool KeepState(const TCliCommand& command, TSafeFileWriter& stateFile, const char* why,
               const TG2USBInterface& g2, std::ostream& err) {
  if (!command.HasState) return true;
  if (Interruption() != 0) {
    stateFile.Abandon();  // "interrupted" says why
    return true;
  }
  if (why != nullptr) {
    stateFile.Abandon();
    err << CliTexts::Prefix << CliTexts::StateNotWritten << Quoted(command.StateFile) << why
        << "\n";
    return true;
  }
  const TSaveResult saved =
      stateFile.WriteAndCommit(StateJson(*g2.PerformanceSettings, g2.Patches));
  if (!saved.Saved) err << CliTexts::Prefix << TerminalText(saved.Message) << "\n";
  return saved.Saved;
}

// What a run on the G2 came to.
struct TRunOutcome {
  bool Failed = false;
  bool ShellRefused = false;  // the prompt refused a line
};

// Opens the G2 and runs the actions, the script and the prompt on it, in this order; the state
// is kept at the end.
TRunOutcome RunOnG2(const TCliCommand& command, const std::vector<TScriptAction>& actions,
                    const std::string& script, TCliCaptureSession& capture,
                    TSafeFileWriter& stateFile, TCheckedOut& out, const TCliStreams& io) {
  TRunOutcome outcome;
  TLogPrinter log(io.Out, io.OutIsTerminal);
  TG2USBInterface g2(capture.Library());
  g2.LogLines = &log;
  TConsoleActions console(g2, log);
  // Someone may be reading a watch through a pipe as it goes.
  console.PollTime = capture.PollTime();
  console.RecordedPollNext = capture.RecordedPollNext();
  const bool replaying = static_cast<bool>(console.RecordedPollNext);
  console.WatchWait = [&log, replaying](std::chrono::steady_clock::time_point until) {
    log.Flush();
    if (!replaying) WatchSleep(until);
  };
  bool opened = true;
  try {
    console.Open();
  } catch (const std::exception& e) {
    out.Flush();
    io.Err << CliTexts::Prefix << TerminalText(e.what()) << "\n";
    outcome.Failed = true;
    opened = false;
  }
  // A signal, or output no one reads any more, stops the run between actions: the action in
  // hand ends whole.
  auto run = [&](const TScriptAction& action) {
    if (Interruption() != 0 || !out.Flush()) return false;
    if (!Run(console, action, io.Err)) outcome.Failed = true;
    return out.Flush();
  };
  for (const TScriptAction& action : actions)
    if (!run(action)) break;
  // The script was checked as a whole; now it is parsed again, line by line, as it runs.
  std::string error;
  if (command.HasScript) WalkScript(script, run, error);
  if (command.Shell) {
    const auto reader =
        io.InIsTerminal ? TerminalLineReader(CliHistoryFile()) : StreamLineReader(io.In);
    outcome.ShellRefused = RunCliShell(*reader, run, io.Out, io.Err).Refused > 0;
  }
  const char* why = !opened              ? CliTexts::NoG2Opened
                    : outcome.Failed     ? CliTexts::ActionFailed
                    : capture.Differed() ? CliTexts::ReplayDiffered
                    : !out.Flush()       ? CliTexts::OutputLost
                                         : nullptr;
  if (!KeepState(command, stateFile, why, g2, io.Err)) outcome.Failed = true;
  g2.LogLines = nullptr;
  return outcome;
}

// The exit status once the G2 is closed: a signal's, 1 for any failure, 2 for a line the prompt
// refused.
int ExitStatus(TRunOutcome outcome, TCliCaptureSession& capture, TCheckedOut& out,
               std::ostream& err) {
  if (!capture.Finish()) outcome.Failed = true;
  if (!out.Report(err)) outcome.Failed = true;
  if (const int signal = Interruption(); signal != 0) return Interrupted(signal, err);
  // An interrupted run leaves transfers behind by its nature: only a whole run's are noted.
  capture.NoteLeftOver(err);
  if (outcome.Failed || capture.Differed()) return 1;
  // Lines the prompt refused are usage errors, as in a script, though the rest went on.
  return outcome.ShellRefused ? 2 : 0;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err) {
  return RunCli(args, TCliStreams{in, out, err});
}

int RunCli(const std::vector<std::string>& args, const TCliStreams& io) {
  if (!args.empty() && args[0] == "capture-info") {
    const int status = RunCaptureInfo(args, io.Out, io.Err);
    TCheckedOut out(io.Out);
    return out.Report(io.Err) ? status : std::max(status, 1);
  }
  if (!args.empty() && args[0] == "fields") return RunFields(args, io);
  if (!args.empty() && args[0] == "diff") return RunDiff(args, io);
  TCliCommand command;
  std::string error;
  if (!ParseArguments(args, command, error)) return UsageError(error, io.Err);
  if (command.Help || command.Version) return PrintHelpOrVersion(command, io);
  if (command.Inspect) return Inspect(command.InspectFile, io);
  // A person at a terminal who gives no actions gets the prompt.
  if (command.Expressions.empty() && !command.HasScript && io.InIsTerminal) command.Shell = true;
  if (command.Shell && command.HasScript && command.ScriptFile == "-")
    return UsageError(CliTexts::ShellReadsInput, io.Err);

  std::vector<TScriptAction> actions;
  std::string script;
  if (const int status = ReadActions(command, io, actions, script); status >= 0) return status;
  TSafeFileWriter stateFile;
  if (!OpenStateFile(command, stateFile, io.Err)) return 1;
  TSimulation simulation(command);
  TCliCaptureOptions captureOptions = command.Capture;
  captureOptions.Force = command.Force;
  TCliCaptureSession capture(captureOptions, simulation.Library(), io.Err);
  if (!capture.Ready()) {
    if (const int signal = Interruption(); signal != 0) return Interrupted(signal, io.Err);
    return 1;
  }
  TCheckedOut out(io.Out);
  const TRunOutcome outcome = RunOnG2(command, actions, script, capture, stateFile, out, io);
  return ExitStatus(outcome, capture, out, io.Err);
}
