// The plain requests: a title, a payload of one to four bytes, one exchange.
#include "G2_USB.h"

namespace {

std::string SlotVersionTitle(const char* literal, uint8_t slot, uint8_t version) {
  return literal + std::to_string(slot) + ", patch_version " + std::to_string(version);
}

}  // namespace

int32_t TG2USBInterface::SendRequest(const std::string& title, const TByteBuffer& payload) {
  AddLog(title, 1);
  return SendCommand(payload, true);
}

int32_t TG2USBInterface::SendInit() { return SendRequest("Init", {0x80}); }

int32_t TG2USBInterface::GetPatchVersion(uint8_t slot, uint8_t& version) {
  const int32_t r =
      SendRequest("Get patch version, slot " + std::to_string(slot), {0x0C, 0x41, 0x35, slot});
  if (r > 0 && ReplySize > 6 && ReplyBuffer->GetSize() > 6) version = ReplyBuffer->Memory()[6];
  return r;
}

int32_t TG2USBInterface::StartStopCommunication(uint8_t stop) {
  return SendRequest(stop == 0 ? "Start communication" : "Stop communication",
                     {0x2C, 0x41, 0x7D, stop});
}

int32_t TG2USBInterface::GetSynthSettings() {
  return SendRequest("Syntch settings", {0x0C, 0x41, 0x02});
}

int32_t TG2USBInterface::SendUnknown1() { return SendRequest("Unknown 1", {0x0C, 0x41, 0x81}); }

int32_t TG2USBInterface::SendUnknown2(uint8_t version) {
  return SendRequest("Unknown 2, patch_version " + std::to_string(version), {0x0C, version, 0x59});
}

int32_t TG2USBInterface::SendUnknown4A(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle("Unknown 4, slot ", slot, version),
                     {static_cast<uint8_t>(0x28 + slot), version, 0x6E});
}

int32_t TG2USBInterface::SendUnknown4B(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle("Unknown 4, slot ", slot, version),
                     {static_cast<uint8_t>(0x28 + slot), version, 0x71, 0x01});
}

int32_t TG2USBInterface::SendUnknown5(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle("Unknown 5, slot ", slot, version),
                     {static_cast<uint8_t>(0x28 + slot), version, 0x71, 0x00});
}

int32_t TG2USBInterface::SendUnknown6(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle("Unknown 6, slot ", slot, version),
                     {static_cast<uint8_t>(0x28 + slot), version, 0x70});
}

int32_t TG2USBInterface::SendUnknown7(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle("Unknown 7, slot ", slot, version),
                     {static_cast<uint8_t>(0x28 + slot), version, 0x2E});
}

int32_t TG2USBInterface::GetPatchName(uint8_t slot, uint8_t version, std::string& name) {
  const int32_t r = SendRequest(SlotVersionTitle("Patch name, slot ", slot, version),
                                {static_cast<uint8_t>(0x28 + slot), version, 0x28});
  if (r <= 0) return r;
  name.clear();
  const int64_t end = std::min<int64_t>(ReplySize, ReplyBuffer->GetSize());
  const uint8_t* reply = ReplyBuffer->Memory();
  for (int64_t i = 5; i < end && name.size() < 16 && reply[i] != 0; ++i)
    name += static_cast<char>(reply[i]);
  return r;
}

int32_t TG2USBInterface::GetCurrentNote(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle("Current note, slot ", slot, version),
                     {static_cast<uint8_t>(0x28 + slot), version, 0x68});
}

int32_t TG2USBInterface::SelectSlot(uint8_t slot) {
  return SendRequest("Select slot " + std::to_string(slot), {0x0C, 0x00, 0x09, slot});
}
