/*
 * Drives one link object through a fixed run of console actions, from opening the device to a poll
 * after it is closed. The actions are grouped into steps, and an EG2Error is counted and ends its
 * step, so later steps also run on whatever state a failed one left. Arguments are drawn between
 * the steps, not inside them, so the number and order of draws stay the same whichever steps fail.
 */
#include "DeviceSession.h"

#include "ConsoleActions.h"
#include "PatchWriter.h"

namespace VelornFuzz {

namespace {

// A small valid upload stream: a name, then a patch body and the two bytes the decode stops at.
TMemoryStream UploadStream() {
  static const TByteBuffer bytes = [] {
    TPatch patch;
    patch.Init();
    TByteBuffer stream = {'F', 'u', 'z', 'z', 0};
    const TByteBuffer body = EncodePatchBody(patch);
    stream.insert(stream.end(), body.begin(), body.end());
    stream.push_back(0);
    stream.push_back(0);
    return stream;
  }();
  return TMemoryStream(bytes);
}

}  // namespace

int RunDeviceSession(TG2USBInterface& usb, const std::function<uint8_t()>& arg) {
  int errors = 0;
  auto step = [&errors](auto&& body) {
    try {
      body();
    } catch (const EG2Error&) {
      ++errors;
    }
  };
  int updates = 0;
  usb.OnPatchUpdate = [&updates](TG2USBInterface*, int) { ++updates; };
  usb.OnPerfSettingsUpdate = [&updates](TG2USBInterface*, bool) { ++updates; };
  usb.OnVariationChange = [&updates](TG2USBInterface*, int) { ++updates; };
  TStringList lines;  // the listing's lines and the poll's note
  TConsoleActions actions(usb, lines);

  step([&] { actions.Open(); });
  step([&] { actions.InitSeq(); });
  for (int i = 0; i < 2; ++i) {
    const uint8_t slot = arg() & 7;  // 4 to 7 are no slot: a download must refuse them
    step([&] {
      // The version is asked for a real slot, while the download gets the number as drawn: for 6,
      // VersionFor sees 2 and DownloadVersion sees 6.
      uint8_t version = 0;
      actions.VersionFor(slot & 3, version);
      actions.DownloadVersion(slot, version);
    });
  }
  step([&] {
    uint8_t version = 0;
    actions.VersionFor(PerformanceSlot, version);
    actions.PerfSettings(version);
  });
  step([&] { actions.List(); });
  const uint8_t uploadSlot = arg() & 7;
  step([&] {
    TMemoryStream stream = UploadStream();
    actions.Upload(uploadSlot, stream);
  });
  const uint8_t variationSlot = arg() & 7;
  const uint8_t variation = arg() & 7;
  step([&] { actions.SelectVariation(variationSlot, variation); });
  step([&] {
    actions.Poll();
    actions.Poll();
  });
  const uint8_t nameSlot = arg() & 3;
  step([&] { actions.PatchName(nameSlot, 0); });
  const uint8_t paramSlot = arg() & 3;
  const uint8_t value = arg();
  // One drawn byte gives three arguments: 200 gives 4, 0 and 72.
  step([&] { actions.SetPatchParam(paramSlot, 2, 2 + value % 6, value & 3, value & 0x7F, 0); });
  const uint8_t mode = arg() & 1;
  step([&] { actions.SetPerfMode(mode); });
  step([&] { actions.PlayTestNote(); });
  step([&] { usb.SetUSBActive(false); });
  // With the link closed, this must return or raise an EG2Error; another exception would leave the
  // function.
  step([&] { actions.Poll(); });
  return errors;
}

}  // namespace VelornFuzz
