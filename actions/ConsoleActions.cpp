/*
 * Runs the console's exchanges with the G2 and judges how they went. An action hands its link call
 * to G2.Run as a lambda, and the TG2Outcome that comes back goes to Verdict, which turns it into a
 * TActionResult; actions that wait for more than a reply then look at the outcome's flags as well.
 * Poll judges for itself, since it awaits nothing. Larger actions are chains of smaller ones:
 * Download goes through VersionFor to DownloadVersion, and UploadFile through UploadPrepared to
 * Upload. Open activates the link and comes before the exchanges.
 */
#include "ConsoleActions.h"

#include <cstdio>

#include "ActionTexts.h"
#include "HexMessage.h"
#include "VariationParameters.h"

namespace {

// The location SetPatchSetting sends with the module and parameter it looks up; callers of
// SetPatchParam give their own.
constexpr uint8_t PatchSettingsLocation = 2;

// Why a step failed; the link's own error says it best.
std::string Why(const TG2Outcome& outcome) {
  // The order matters: the link's text wins over the time-out, and a bare number is the last
  // resort, so that -5 without an error reads "result -5".
  if (!outcome.Error.empty()) return outcome.Error;
  if (outcome.Result == UsbTimeoutResult) return ActionTexts::NoReplyTimeout;
  if (outcome.Result == 0) return ActionTexts::NoReply;
  return ActionTexts::ResultIs + std::to_string(outcome.Result);
}

// A transfer error that the link got over (a write retried after a time-out) is no failure; a
// reply whose CRC is wrong is one, whatever the result says.
TActionResult Verdict(const TG2Outcome& outcome) {
  // Only a positive result counts as a reply. With a result of 12, an error left by a retried
  // write is ignored, while a non-empty BadCrc still fails the action.
  if (outcome.Result <= 0) return TActionResult::Fail(Why(outcome));
  if (!outcome.BadCrc.empty()) return TActionResult::Fail(ActionTexts::BadCrc + outcome.BadCrc);
  return {};
}

}  // namespace

// Not run through G2.Run, so a failure reaches the caller as an exception and not as a
// TActionResult.
void TConsoleActions::Open() { G2.SetUSBActive(true); }

TActionResult TConsoleActions::InitSeq() {
  const TG2Outcome outcome = G2.Run([this] { return G2.InitG2(); });
  // The sequence goes on to the listing whatever became of its steps: it is done only when the
  // performance and all four slots came back.
  if (TActionResult result = Verdict(outcome); !result.Ok()) return result;
  if (!outcome.PerformanceDecoded) return TActionResult::Fail(ActionTexts::NoPerformance);
  // Stops at the first slot missing and counts from 0: if slots 1 and 3 did not come back, the
  // reason names slot 1 only.
  for (size_t slot = 0; slot < outcome.PatchDecoded.size(); ++slot) {
    if (outcome.PatchDecoded[slot]) continue;
    char reason[64];
    std::snprintf(reason, sizeof reason, ActionTexts::NoSlotPatch, static_cast<int>(slot));
    return TActionResult::Fail(reason);
  }
  return {};
}

TActionResult TConsoleActions::Init() {
  return Verdict(G2.Run([this] { return G2.SendInit(); }));
}

TActionResult TConsoleActions::PatchVersion(uint8_t slot, uint8_t* version) {
  uint8_t value = 0;
  const TG2Outcome outcome = G2.Run([&] { return G2.GetPatchVersion(slot, value); });
  // Written before the verdict, so the caller's variable changes even when the action fails: it
  // then holds 0 or whatever the link put there. Use it only after checking the result.
  if (version) *version = value;
  TActionResult result = Verdict(outcome);
  if (result.Ok() && !outcome.Version) return TActionResult::Fail(ActionTexts::NoVersion);
  return result;
}

// Does not look at outcome.Version, unlike PatchVersion. If the link leaves version untouched, the
// caller goes on with its own starting value, so set it before the call, as Download does with 0.
TActionResult TConsoleActions::VersionFor(uint8_t slot, uint8_t& version) {
  return Verdict(G2.Run([&] { return G2.GetPatchVersion(slot, version); }));
}

TActionResult TConsoleActions::List() {
  return Verdict(G2.Run([this] { return G2.ListPatches(Log); }));
}

TActionResult TConsoleActions::Download(uint8_t slot, uint8_t versionSlot) {
  uint8_t version = 0;
  // Without a version there is nothing to download with; the log shows why.
  TActionResult result = VersionFor(versionSlot, version);
  if (!result.Ok()) return result;
  return DownloadVersion(slot, version);
}

TActionResult TConsoleActions::DownloadVersion(uint8_t slot, uint8_t version) {
  const TG2Outcome outcome = G2.Run([&] { return G2.DownloadPatch(slot, version); });
  TActionResult result = Verdict(outcome);
  // The size is tested before the index, so a slot past the end of PatchDecoded is reported as not
  // decoded instead of being read out of bounds.
  if (result.Ok() && !(slot < outcome.PatchDecoded.size() && outcome.PatchDecoded[slot]))
    return TActionResult::Fail(ActionTexts::NothingDecoded);
  return result;
}

TActionResult TConsoleActions::UploadFile(int32_t slot, const std::string& fileName) {
  TPreparedUpload upload = PrepareUploadFile(fileName);
  return UploadPrepared(slot, upload);
}

// Only Ready gets past the switch. An empty file counts as skipped, for which Ok() is true, while
// an unusable one is BadFile and carries the reason found while preparing it.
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
  // Whoever prepared or looked at the stream may have left its position elsewhere; the upload has
  // to start at the first byte.
  stream.SetPosition(0);
  const TG2Outcome outcome = G2.Run([&] { return G2.UploadPatch(slot, stream); });
  // -1 after a reply: the G2 did not acknowledge the patch.
  if (outcome.Result == -1 && outcome.Error.empty())
    return TActionResult::Fail(ActionTexts::UploadRefused);
  return Verdict(outcome);
}

TActionResult TConsoleActions::Poll(bool sayWhenNothing) {
  const TG2Outcome outcome = G2.Run([this] { return G2.ReceiveMessage().Result; });
  const int32_t r = outcome.Result;
  // Only a result of 0 logs the line; a time-out passes as success without it.
  if (r == 0 && sayWhenNothing) Log.Add(ActionTexts::NoMessages);
  // Nothing is awaited: a time-out is no failure, a fault in the transfer or in what came is.
  if (r < 0 && r != UsbTimeoutResult) return TActionResult::Fail(Why(outcome));
  if (!outcome.BadCrc.empty()) return TActionResult::Fail(ActionTexts::BadCrc + outcome.BadCrc);
  if (r == 0 && !outcome.Error.empty()) return TActionResult::Fail(outcome.Error);
  return {};
}

TActionResult TConsoleActions::SendMessageLine(std::string_view text) {
  const TByteBuffer payload = ParseHexMessage(text);
  // A line that yields no bytes sends nothing and is no failure; its reason stays empty.
  if (payload.empty()) return {TActionResult::TStatus::Skipped, {}};
  return Send(payload);
}

TActionResult TConsoleActions::Send(const TByteBuffer& payload) {
  return Verdict(G2.Run([&] { return G2.SendCommand(payload, true); }));
}

TActionResult TConsoleActions::SelectSlot(uint8_t slot) {
  return Verdict(G2.Run([&] { return G2.SelectSlot(slot); }));
}

TActionResult TConsoleActions::SelectVariation(int32_t slot, int32_t variation) {
  const TG2Outcome outcome = G2.Run([&] { return G2.SelectVariation(slot, variation); });
  TActionResult result = Verdict(outcome);
  // Asked before VariationChanged, so that a missing version is named as the cause and not taken
  // for a refusal by the G2.
  if (result.Ok() && !outcome.Version) return TActionResult::Fail(ActionTexts::NothingSent);
  if (result.Ok() && !outcome.VariationChanged)
    return TActionResult::Fail(ActionTexts::VariationRefused);
  return result;
}

TActionResult TConsoleActions::SetPerfMode(int32_t mode) {
  return Verdict(G2.Run([&] { return G2.SetPerfMode(mode); }));
}

TActionResult TConsoleActions::InitMode(uint8_t version) {
  return Verdict(G2.Run([&] { return G2.InitMode(version); }));
}

TActionResult TConsoleActions::PerfSettings(uint8_t version) {
  const TG2Outcome outcome = G2.Run([&] { return G2.GetPerformanceSettings(version); });
  TActionResult result = Verdict(outcome);
  // A good reply is not enough: the backup reads the link's PerformanceSettings as soon as this
  // action succeeds, so success has to mean that they were decoded.
  if (result.Ok() && !outcome.PerformanceDecoded)
    return TActionResult::Fail(ActionTexts::NothingDecoded);
  return result;
}

TActionResult TConsoleActions::PatchName(uint8_t slot, uint8_t version, std::string* name) {
  std::string value;
  const TG2Outcome outcome = G2.Run([&] { return G2.GetPatchName(slot, version, value); });
  // As in PatchVersion, the caller's string is replaced even on failure, with an empty one if the
  // link gave no name.
  if (name) *name = value;
  return Verdict(outcome);
}

TActionResult TConsoleActions::SetPatchParam(int32_t slot, uint8_t location, uint8_t module,
                                             uint8_t parameter, uint8_t value, uint8_t variation) {
  const TG2Outcome outcome =
      G2.Run([&] { return G2.SetPatchParam(slot, location, module, parameter, value, variation); });
  TActionResult result = Verdict(outcome);
  // The link sends the value only with the version the reply carried.
  if (result.Ok() && !outcome.Version) return TActionResult::Fail(ActionTexts::NothingSent);
  return result;
}

TActionResult TConsoleActions::SetPatchSetting(int32_t slot, int32_t variation,
                                               uint8_t TVariation::*setting, uint8_t value) {
  // The pointer to member selects the field's module and parameter, so callers need not know the
  // numbers. The variation must fit in a byte: the cast below would turn 256 into 0.
  const TVariationParameter& address = VariationParameter(setting);
  return SetPatchParam(slot, PatchSettingsLocation, address.Module, address.Parameter, value,
                       static_cast<uint8_t>(variation));
}

TActionResult TConsoleActions::PlayTestNote() {
  if (!HoldStop) return Verdict(G2.Run([this] { return G2.PlayTestNote(); }));
  HoldStop(true);
  // The destructor lets the Stop go on every way out, an exception from the link included. It runs
  // after the return expression is evaluated, so the Stop is held until G2.Run has finished.
  struct TRelease {
    const std::function<void(bool)>& Hold;
    ~TRelease() { Hold(false); }
  } release{HoldStop};
  return Verdict(G2.Run([this] { return G2.PlayTestNote(); }));
}
