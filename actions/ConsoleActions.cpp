#include "ConsoleActions.h"

#include <array>
#include <cstdio>
#include <utility>

#include "ActionTexts.h"
#include "HexMessage.h"
#include "VariationParameters.h"

namespace {

constexpr uint8_t PatchSettingsLocation = 2;
constexpr int32_t TimeoutResult = -110;
constexpr char ErrorPrefix[] = "ERROR : ";
constexpr std::string_view BadCrcPrefix = "Bad crc";

// Stands between the link and its log for one action: every line goes on to the log as before,
// and the error lines are noted. A transfer error that the link got over (a write retried after
// a time-out) is no failure; a reply whose CRC is wrong is one, whatever the result says.
class TErrorWatch final : public TStrings {
 public:
  explicit TErrorWatch(TG2USBInterface& g2) : G2(g2), Next(g2.LogLines) { G2.LogLines = this; }
  ~TErrorWatch() override { G2.LogLines = Next; }
  TErrorWatch(const TErrorWatch&) = delete;
  TErrorWatch& operator=(const TErrorWatch&) = delete;

  void Add(const std::string& line) override {
    if (line.starts_with(ErrorPrefix)) {
      const std::string text = line.substr(sizeof ErrorPrefix - 1);
      if (FirstError.empty()) FirstError = text;
      if (BadCrc.empty() && text.starts_with(BadCrcPrefix)) BadCrc = text;
    }
    if (Next) Next->Add(line);
  }

  std::string FirstError;
  std::string BadCrc;

 private:
  TG2USBInterface& G2;
  TStrings* Next;
};

// Listens to one of the link's events for one action, and still tells the one who listens.
template <typename Event>
class TEventWatch {
 public:
  template <typename OnEvent>
  TEventWatch(Event& event, OnEvent onEvent) : Target(event), Saved(event) {
    Target = [this, onEvent](TG2USBInterface* sender, auto value) {
      onEvent(value);
      if (Saved) Saved(sender, value);
    };
  }
  ~TEventWatch() { Target = std::move(Saved); }
  TEventWatch(const TEventWatch&) = delete;
  TEventWatch& operator=(const TEventWatch&) = delete;

 private:
  Event& Target;
  Event Saved;
};

// Which slots a download decoded.
struct TDecodeWatch {
  explicit TDecodeWatch(TG2USBInterface& g2)
      : Watch(g2.OnPatchUpdate, [this](int index) {
          if (index >= 0 && index < static_cast<int>(Decoded.size()))
            Decoded[static_cast<size_t>(index)] = true;
        }) {}
  std::array<bool, 4> Decoded{};
  TEventWatch<TPatchUpdateEvent> Watch;
};

// Why a step with result r failed; an error line in the log says it best.
std::string Why(int32_t r, const TErrorWatch& watch) {
  if (!watch.FirstError.empty()) return watch.FirstError;
  if (r == TimeoutResult) return ActionTexts::NoReplyTimeout;
  if (r == 0) return ActionTexts::NoReply;
  return ActionTexts::ResultIs + std::to_string(r);
}

TActionResult Result(int32_t r, const TErrorWatch& watch) {
  if (r <= 0) return TActionResult::Fail(Why(r, watch));
  if (!watch.BadCrc.empty()) return TActionResult::Fail(ActionTexts::BadCrc + watch.BadCrc);
  return {};
}

bool ReplyStartsWith(const TG2USBInterface& g2, std::initializer_list<uint8_t> header) {
  if (!g2.ReplyBuffer || g2.ReplySize < static_cast<int32_t>(header.size()) ||
      g2.ReplyBuffer->GetSize() < static_cast<int64_t>(header.size()))
    return false;
  const uint8_t* reply = g2.ReplyBuffer->Memory();
  size_t i = 0;
  for (uint8_t byte : header)
    if (reply[i++] != byte) return false;
  return true;
}

}  // namespace

void TConsoleActions::Open() { G2.SetUSBActive(true); }

TActionResult TConsoleActions::InitSeq() {
  TErrorWatch watch(G2);
  TDecodeWatch decoded(G2);
  bool performance = false;
  TEventWatch<TPerfSettingsUpdateEvent> perf(G2.OnPerfSettingsUpdate,
                                             [&performance](bool) { performance = true; });
  const int32_t r = G2.InitG2();
  // The sequence goes on to the listing whatever became of its steps: it is done only when the
  // performance and all four slots came back.
  if (TActionResult result = Result(r, watch); !result.Ok()) return result;
  if (!performance) return TActionResult::Fail(ActionTexts::NoPerformance);
  for (size_t slot = 0; slot < decoded.Decoded.size(); ++slot) {
    if (decoded.Decoded[slot]) continue;
    char reason[64];
    std::snprintf(reason, sizeof reason, ActionTexts::NoSlotPatch, static_cast<int>(slot));
    return TActionResult::Fail(reason);
  }
  return {};
}

TActionResult TConsoleActions::Init() {
  TErrorWatch watch(G2);
  return Result(G2.SendInit(), watch);
}

TActionResult TConsoleActions::PatchVersion(uint8_t slot, uint8_t* version) {
  uint8_t value = 0;
  TActionResult result = VersionFor(slot, value);
  if (version) *version = value;
  if (result.Ok() && G2.ReplySize <= 6) return TActionResult::Fail(ActionTexts::NoVersion);
  return result;
}

TActionResult TConsoleActions::VersionFor(uint8_t slot, uint8_t& version) {
  TErrorWatch watch(G2);
  return Result(G2.GetPatchVersion(slot, version), watch);
}

TActionResult TConsoleActions::List() {
  TErrorWatch watch(G2);
  return Result(G2.ListPatches(Log), watch);
}

TActionResult TConsoleActions::Download(uint8_t slot, uint8_t versionSlot) {
  uint8_t version = 0;
  // Without a version there is nothing to download with; the log shows why.
  TActionResult result = VersionFor(versionSlot, version);
  if (!result.Ok()) return result;
  return DownloadVersion(slot, version);
}

TActionResult TConsoleActions::DownloadVersion(uint8_t slot, uint8_t version) {
  TErrorWatch watch(G2);
  TDecodeWatch decoded(G2);
  TActionResult result = Result(G2.DownloadPatch(slot, version), watch);
  if (result.Ok() && !(slot < decoded.Decoded.size() && decoded.Decoded[slot]))
    return TActionResult::Fail(ActionTexts::NothingDecoded);
  return result;
}

TActionResult TConsoleActions::UploadFile(int32_t slot, const std::string& fileName) {
  TPreparedUpload upload = PrepareUploadFile(fileName);
  return UploadPrepared(slot, upload);
}

TActionResult TConsoleActions::UploadPrepared(int32_t slot, TPreparedUpload& upload) {
  switch (upload.Kind) {
    case TUploadFileKind::Empty:
      return {TActionResult::TStatus::Skipped, ActionTexts::EmptyFile};
    case TUploadFileKind::Unusable:
      return {TActionResult::TStatus::BadFile, upload.Reason};
    case TUploadFileKind::Ready:
      break;
  }
  return Upload(slot, upload.Stream);
}

TActionResult TConsoleActions::Upload(int32_t slot, TMemoryStream& stream) {
  TErrorWatch watch(G2);
  stream.SetPosition(0);
  const int32_t r = G2.UploadPatch(slot, stream);
  // -1 after a reply: the G2 did not acknowledge the patch.
  if (r == -1 && watch.FirstError.empty()) return TActionResult::Fail(ActionTexts::UploadRefused);
  return Result(r, watch);
}

TActionResult TConsoleActions::Poll(bool sayWhenNothing) {
  TErrorWatch watch(G2);
  const int32_t r = G2.ReceiveMessage().Result;
  if (r == 0 && sayWhenNothing) Log.Add(ActionTexts::NoMessages);
  // Nothing is awaited: a time-out is no failure, a fault in the transfer or in what came is.
  if (r < 0 && r != TimeoutResult) return TActionResult::Fail(Why(r, watch));
  if (!watch.BadCrc.empty()) return TActionResult::Fail(ActionTexts::BadCrc + watch.BadCrc);
  if (r == 0 && !watch.FirstError.empty()) return TActionResult::Fail(watch.FirstError);
  return {};
}

TActionResult TConsoleActions::SendMessageLine(std::string_view text) {
  const TByteBuffer payload = ParseHexMessage(text);
  if (payload.empty()) return {TActionResult::TStatus::Skipped, {}};
  return Send(payload);
}

TActionResult TConsoleActions::Send(const TByteBuffer& payload) {
  TErrorWatch watch(G2);
  return Result(G2.SendCommand(payload, true), watch);
}

TActionResult TConsoleActions::SelectSlot(uint8_t slot) {
  TErrorWatch watch(G2);
  return Result(G2.SelectSlot(slot), watch);
}

TActionResult TConsoleActions::SelectVariation(int32_t slot, int32_t variation) {
  TErrorWatch watch(G2);
  bool changed = false;
  TEventWatch<TVariationChangeEvent> event(G2.OnVariationChange,
                                           [&changed](int) { changed = true; });
  TActionResult result = Result(G2.SelectVariation(slot, variation), watch);
  if (result.Ok() && !changed) return TActionResult::Fail(ActionTexts::VariationRefused);
  return result;
}

TActionResult TConsoleActions::SetPerfMode(int32_t mode) {
  TErrorWatch watch(G2);
  return Result(G2.SetPerfMode(mode), watch);
}

TActionResult TConsoleActions::InitMode(uint8_t version) {
  TErrorWatch watch(G2);
  return Result(G2.InitMode(version), watch);
}

TActionResult TConsoleActions::PerfSettings(uint8_t version) {
  TErrorWatch watch(G2);
  TActionResult result = Result(G2.GetPerformanceSettings(version), watch);
  if (result.Ok() && !ReplyStartsWith(G2, {0x01, 0x0C, version}))
    return TActionResult::Fail(ActionTexts::NothingDecoded);
  return result;
}

TActionResult TConsoleActions::PatchName(uint8_t slot, uint8_t version, std::string* name) {
  TErrorWatch watch(G2);
  std::string value;
  const int32_t r = G2.GetPatchName(slot, version, value);
  if (name) *name = value;
  return Result(r, watch);
}

TActionResult TConsoleActions::SetPatchParam(int32_t slot, uint8_t location, uint8_t module,
                                             uint8_t parameter, uint8_t value, uint8_t variation) {
  TErrorWatch watch(G2);
  return Result(G2.SetPatchParam(slot, location, module, parameter, value, variation), watch);
}

TActionResult TConsoleActions::SetPatchSetting(int32_t slot, int32_t variation,
                                               uint8_t TVariation::*setting, uint8_t value) {
  const TVariationParameter& address = VariationParameter(setting);
  return SetPatchParam(slot, PatchSettingsLocation, address.Module, address.Parameter, value,
                       static_cast<uint8_t>(variation));
}

TActionResult TConsoleActions::PlayTestNote() {
  TErrorWatch watch(G2);
  return Result(G2.PlayTestNote(), watch);
}
