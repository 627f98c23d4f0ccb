// Live edits: variation, performance mode, one patch-settings value, the test note.
#include <chrono>
#include <thread>

#include "G2_USB.h"

using namespace G2;

int32_t TG2USBInterface::SelectVariation(int32_t slot, int32_t variation) {
  if (!CheckSlot(slot)) return 0;
  uint8_t version = 0;
  const TG2Message versionReply = PatchVersionRequest(static_cast<uint8_t>(slot));
  const int32_t r = versionReply.Result;
  // Without a version in the reply there is nothing sound to send.
  if (!VersionOf(versionReply, version)) return r;
  const TG2Message ack = Exchange(
      {SlotAddress(slot), version, RequestSelectVariation, static_cast<uint8_t>(variation)}, true);
  if (ack.Result <= 0) return r;
  // Byte 0 is the packet's header, whichever form it has.
  if (ack.Matches(1, {ReplyLead, SlotAddress(slot), version})) {
    Patches[slot]->PatchDescription->ActiveVariation = static_cast<uint8_t>(variation);
    NoteDecoded([](TG2Outcome& outcome) { outcome.VariationChanged = true; });
    if (OnVariationChange) OnVariationChange(this, variation);
  }
  return r;
}

int32_t TG2USBInterface::SetPerfMode(int32_t mode) {
  return SendCommand(
      {SystemCommand, SystemVersion, RequestPerfMode, static_cast<uint8_t>(mode), 0x00}, true);
}

int32_t TG2USBInterface::SetPatchParam(int32_t slot, uint8_t location, uint8_t module,
                                       uint8_t parameter, uint8_t value, uint8_t variation) {
  uint8_t version = 0;
  const TG2Message versionReply = PatchVersionRequest(static_cast<uint8_t>(slot));
  if (!VersionOf(versionReply, version)) return versionReply.Result;
  return SendCommand({SlotParamCommand(slot), version, RequestSetParam, location, module, parameter,
                      value, variation},
                     true);
}

int32_t TG2USBInterface::PlayTestNote() {
  const int32_t r = SendCommand(
      {SystemCommand, SystemVersion, RequestTestNote, TestNotePlay, TestNoteTail}, true);
  if (r <= 0) return r;
  if (TestNoteDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(TestNoteDelayMs));
  return SendCommand({SystemCommand, SystemVersion, RequestTestNote, TestNoteRelease, TestNoteTail},
                     true);
}
