#include "CliRunner.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "G2Error.h"
#include "G2_USB.h"
#include "HexMessage.h"
#include "HexText.h"
#include "PatchFile.h"
#include "StateJson.h"
#include "VirtualUsb.h"

void TLogPrinter::Add(const std::string& line) { Out << Latin1ToUtf8(line) << '\n'; }

namespace {

uint8_t Byte(int value) { return static_cast<uint8_t>(value); }

bool Upload(TG2USBInterface& g2, const TCliAction& action, std::ostream& err) {
  TPreparedUpload upload = PrepareUploadFile(action.Text);  // raises when it cannot be opened
  switch (upload.Kind) {
    case TUploadFileKind::Empty:
      err << action.Source << ": " << action.Text << " is empty; nothing sent\n";
      return true;
    case TUploadFileKind::Unusable:
      err << action.Source << ": " << action.Text << " cannot be uploaded: " << upload.Reason
          << "\n";
      return false;
    case TUploadFileKind::Ready:
      break;
  }
  upload.Stream.SetPosition(0);
  g2.UploadPatch(action.Numbers[0], upload.Stream);
  return true;
}

}  // namespace

bool RunAction(TG2USBInterface& g2, TStrings& log, const TCliAction& action, std::ostream& err) {
  const std::vector<int>& n = action.Numbers;
  uint8_t version = 0;
  switch (action.Kind) {
    case TCliActionKind::InitSeq:
      g2.InitG2();
      break;
    case TCliActionKind::Init:
      g2.SendInit();
      break;
    case TCliActionKind::Version:
      g2.GetPatchVersion(Byte(n[0]), version);
      break;
    case TCliActionKind::List:
      g2.ListPatches(log);
      break;
    case TCliActionKind::Download:
      if (action.HasVersion) {
        version = Byte(n[1]);
      } else if (g2.GetPatchVersion(Byte(n[0]), version) <= 0 || g2.ReplySize <= 6) {
        // No version came back; the log shows why. Nothing to download with.
        break;
      }
      g2.DownloadPatch(Byte(n[0]), version);
      break;
    case TCliActionKind::Upload:
      return Upload(g2, action, err);
    case TCliActionKind::Poll:
      if (g2.ReceiveMessage().Result == 0) log.Add("No messages from G2...");
      break;
    case TCliActionKind::Send: {
      const TByteBuffer payload = ParseHexMessage(action.Text);
      if (!payload.empty()) g2.SendCommand(payload, true);
      break;
    }
    case TCliActionKind::SelectSlot:
      g2.SelectSlot(Byte(n[0]));
      break;
    case TCliActionKind::Variation:
      g2.SelectVariation(n[0], n[1]);
      break;
    case TCliActionKind::PerfMode:
      g2.SetPerfMode(n[0]);
      break;
    case TCliActionKind::InitMode:
      g2.InitMode(Byte(n[0]));
      break;
    case TCliActionKind::PerfSettings:
      g2.GetPerformanceSettings(Byte(n[0]));
      break;
    case TCliActionKind::PatchName: {
      std::string name;
      g2.GetPatchName(Byte(n[0]), Byte(n[1]), name);
      break;
    }
    case TCliActionKind::Param:
      g2.SetPatchParam(n[0], Byte(n[1]), Byte(n[2]), Byte(n[3]), Byte(n[4]), Byte(n[5]));
      break;
    case TCliActionKind::Note:
      g2.PlayTestNote();
      break;
  }
  return true;
}

namespace {

int Inspect(const std::string& file, std::ostream& out, std::ostream& err) {
  try {
    TPreparedUpload upload = PrepareUploadFile(file);
    if (upload.Kind == TUploadFileKind::Empty) {
      err << file << " is empty; there is no patch to decode\n";
      return 1;
    }
    if (upload.Kind == TUploadFileKind::Unusable) {
      err << file << " cannot be decoded: " << upload.Reason << "\n";
      return 1;
    }
    TMemoryStream& stream = upload.Stream;
    stream.SetPosition(0);
    TPatchChunk chunk;
    const std::string name = chunk.ReadName(stream);
    chunk.ReadChunk(stream);
    TPatch patch;
    patch.Init();
    patch.Read(stream, chunk);
    out << InspectJson(name, patch);
    return 0;
  } catch (const std::exception& e) {
    err << file << ": " << e.what() << "\n";
    return 1;
  }
}

// Reads the whole script; false when it cannot be read.
bool ReadScript(const std::string& file, std::istream& in, std::string& text) {
  if (file == "-") {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
  }
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return false;
  text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return !stream.bad();
}

// Puts the virtual bus in place for as long as the program runs.
class TSimulation {
 public:
  explicit TSimulation(bool on) {
    if (!on) return;
    Bus = std::make_unique<TVirtualUsb>();
    SetLibUsb(Bus.get());
  }
  ~TSimulation() {
    if (Bus) SetLibUsb(nullptr);
  }

 private:
  std::unique_ptr<TVirtualUsb> Bus;
};

}  // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err) {
  if (!args.empty() && args[0] == "capture-info") return RunCaptureInfo(args, out, err);
  TCliCommand command;
  std::string error;
  if (!ParseArguments(args, command, error)) {
    err << "velorn-cli: " << error << "\n\n" << UsageText();
    return 2;
  }
  if (command.Help) {
    err << UsageText();
    return 0;
  }
  if (command.Inspect) return Inspect(command.InspectFile, out, err);

  // Everything is checked before the first message goes out.
  std::vector<TCliAction> actions;
  for (size_t i = 0; i < command.Expressions.size(); ++i) {
    TCliAction action;
    if (!ParseAction(command.Expressions[i], "-e " + std::to_string(i + 1), action, error)) {
      err << "velorn-cli: " << error << "\n\n" << UsageText();
      return 2;
    }
    actions.push_back(std::move(action));
  }
  if (command.HasScript) {
    std::string text;
    if (!ReadScript(command.ScriptFile, in, text)) {
      err << "velorn-cli: cannot read the script \"" << command.ScriptFile << "\"\n";
      return 2;
    }
    if (!ParseScript(text, actions, error)) {
      err << "velorn-cli: " << error << "\n\n" << UsageText();
      return 2;
    }
  }

  TSimulation simulation(command.Sim);
  TCliCaptureSession capture(command.Capture, err);
  if (!capture.Ready()) return 2;
  TLogPrinter log(out);
  bool failed = false;
  {
    TG2USBInterface g2;
    g2.LogLines = &log;
    try {
      g2.SetUSBActive(true);
    } catch (const std::exception& e) {
      out.flush();
      err << "velorn-cli: " << e.what() << "\n";
    }
    for (const TCliAction& action : actions) {
      try {
        if (!RunAction(g2, log, action, err)) failed = true;
      } catch (const std::exception& e) {
        out.flush();
        err << "velorn-cli: " << action.Source << ": " << e.what() << "\n";
        failed = true;
      }
      out.flush();
    }
    if (command.HasState) {
      std::ofstream state(command.StateFile, std::ios::binary | std::ios::trunc);
      state << StateJson(*g2.PerformanceSettings, g2.Patches);
      state.close();
      if (!state) {
        err << "velorn-cli: cannot write the state to \"" << command.StateFile << "\"\n";
        failed = true;
      }
    }
    g2.LogLines = nullptr;
  }
  return failed || capture.Differed() ? 1 : 0;
}
