// Live edits: variation, performance mode, one patch-settings value, the test note.
#include <chrono>
#include <thread>

#include "G2_USB.h"

using namespace G2;

// Sends single changes to the running G2: a variation, the performance mode, one parameter value
// or a test note. SelectVariation and SetPatchParam first ask for the slot's patch version,
// because their requests carry it, and send no change when the reply holds none. SelectVariation
// alone also updates the decoded patch and calls its event.
int32_t TG2USBInterface::SelectVariation(int32_t slot, int32_t variation) {
  if (!CheckSlot(slot)) return 0;
  uint8_t version = 0;
  const TG2Message versionReply = PatchVersionRequest(static_cast<uint8_t>(slot));
  const int32_t r = versionReply.Result;
  // Without a version in the reply there is nothing sound to send.
  if (!VersionOf(versionReply, version)) return r;
  const TG2Message ack = Exchange(
      G2Requests::RequestBytes(G2Requests::TRequest::SelectVariation, static_cast<uint8_t>(slot),
                               version, {static_cast<uint8_t>(variation)}),
      true);
  // What is returned is the version request's result. The outcome's VariationChanged tells whether
  // the change was acknowledged.
  if (ack.Result <= 0) return r;
  // Byte 0 is the packet's header, whichever form it has.
  if (ack.Matches(1, {ReplyLead, SlotAddress(slot), version})) {
    // Reached when the reply names the same slot and version. The patch is updated before the
    // event, so a handler already reads the new variation.
    Patches[slot]->PatchDescription->ActiveVariation = static_cast<uint8_t>(variation);
    NoteDecoded([](TG2Outcome& outcome) { outcome.VariationChanged = true; });
    if (OnVariationChange) OnVariationChange(this, variation);
  }
  return r;
}

int32_t TG2USBInterface::SetPerfMode(int32_t mode) {
  return SendCommand(
      G2Requests::RequestBytes(G2Requests::TRequest::PerfMode, 0, 0, {static_cast<uint8_t>(mode)}),
      true);
}

int32_t TG2USBInterface::SetPatchParam(int32_t slot, uint8_t location, uint8_t module,
                                       uint8_t parameter, uint8_t value, uint8_t variation) {
  uint8_t version = 0;
  const TG2Message versionReply = PatchVersionRequest(static_cast<uint8_t>(slot));
  // This can be positive with no edit sent: a reply came but carried no version.
  if (!VersionOf(versionReply, version)) return versionReply.Result;
  return SendCommand(
      G2Requests::RequestBytes(G2Requests::TRequest::SetParam, static_cast<uint8_t>(slot), version,
                               {location, module, parameter, value, variation}),
      true);
}

int32_t TG2USBInterface::PlayTestNote() {
  const int32_t r = SendCommand(
      G2Requests::RequestBytes(G2Requests::TRequest::TestNote, 0, 0, {TestNotePlay}), true);
  // The release message goes out only when the play message was answered.
  if (r <= 0) return r;
  // Blocks the calling thread for the length of the note, 1000 ms by default.
  if (TestNoteDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(TestNoteDelayMs));
  return SendCommand(
      G2Requests::RequestBytes(G2Requests::TRequest::TestNote, 0, 0, {TestNoteRelease}), true);
}
