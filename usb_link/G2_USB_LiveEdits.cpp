// Live edits: variation, performance mode, one patch-settings value, the test note.
#include <chrono>
#include <thread>

#include "G2_Protocol.h"
#include "G2_USB.h"

int32_t TG2USBInterface::SelectVariation(int32_t slot, int32_t variation) {
  if (!CheckSlot(slot)) return 0;
  uint8_t version = 0;
  const int32_t r = GetPatchVersion(static_cast<uint8_t>(slot), version);
  // Without a version in the reply there is nothing sound to send.
  if (r <= 0 || ReplySize <= 6) return r;
  const int32_t ack = SendCommand(
      {static_cast<uint8_t>(0x08 + slot), version, 0x6A, static_cast<uint8_t>(variation)}, true);
  if (ack <= 0) return r;
  ReplyBuffer->SetPosition(0);
  uint8_t header = 0;
  if (ReplyBuffer->ReadByte(header) &&
      G2Protocol::MatchHeader(*ReplyBuffer, {0x01, static_cast<uint8_t>(0x08 + slot), version})) {
    Patches[slot]->PatchDescription->ActiveVariation = static_cast<uint8_t>(variation);
    if (OnVariationChange) OnVariationChange(this, variation);
  }
  return r;
}

int32_t TG2USBInterface::SetPerfMode(int32_t mode) {
  return SendCommand({0x2C, 0x41, 0x3E, static_cast<uint8_t>(mode), 0x00}, true);
}

int32_t TG2USBInterface::SetPatchParam(int32_t slot, uint8_t location, uint8_t module,
                                       uint8_t parameter, uint8_t value, uint8_t variation) {
  uint8_t version = 0;
  const int32_t r = GetPatchVersion(static_cast<uint8_t>(slot), version);
  if (r <= 0 || ReplySize <= 6) return r;
  return SendCommand({static_cast<uint8_t>(0x38 + slot), version, 0x40, location, module, parameter,
                      value, variation},
                     true);
}

int32_t TG2USBInterface::PlayTestNote() {
  const int32_t r = SendCommand({0x2C, 0x41, 0x56, 0x00, 0x20}, true);
  if (r <= 0) return r;
  if (TestNoteDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(TestNoteDelayMs));
  return SendCommand({0x2C, 0x41, 0x56, 0x01, 0x20}, true);
}
