// The plain requests: a title, a payload of one to four bytes, one exchange.
#include "G2_LogTexts.h"
#include "G2_USB.h"

using namespace G2;

namespace {

std::string SlotVersionTitle(const char* literal, uint8_t slot, uint8_t version) {
  return literal + std::to_string(slot) + G2Text::PatchVersionPart + std::to_string(version);
}

}  // namespace

TG2Message TG2USBInterface::SendRequest(const std::string& title, const TByteBuffer& payload) {
  AddLog(title, TLogLevel::Title);
  return Exchange(payload, true);
}

bool TG2USBInterface::VersionOf(const TG2Message& reply, uint8_t& version) {
  if (reply.Result <= 0 || !reply.HasMessage() ||
      reply.Count <= static_cast<int32_t>(VersionReplyIndex))
    return false;
  version = reply.At(VersionReplyIndex);
  NoteDecoded([version](TG2Outcome& outcome) { outcome.Version = version; });
  return true;
}

int32_t TG2USBInterface::SendInit() { return SendRequest(G2Text::TitleInit, {CommandInit}).Result; }

TG2Message TG2USBInterface::PatchVersionRequest(uint8_t slot) {
  return SendRequest(G2Text::TitlePatchVersion + std::to_string(slot),
                     {AddressSystem, SystemVersion, RequestPatchVersion, slot});
}

int32_t TG2USBInterface::GetPatchVersion(uint8_t slot, uint8_t& version) {
  const TG2Message reply = PatchVersionRequest(slot);
  VersionOf(reply, version);
  return reply.Result;
}

int32_t TG2USBInterface::StartStopCommunication(uint8_t stop) {
  return SendRequest(stop == 0 ? G2Text::TitleStartCommunication : G2Text::TitleStopCommunication,
                     {SystemCommand, SystemVersion, RequestStartStop, stop})
      .Result;
}

int32_t TG2USBInterface::GetSynthSettings() {
  return SendRequest(G2Text::TitleSynthSettings,
                     {AddressSystem, SystemVersion, RequestSynthSettings})
      .Result;
}

int32_t TG2USBInterface::SendUnknown1() {
  return SendRequest(G2Text::TitleUnknown1, {AddressSystem, SystemVersion, RequestUnknown1}).Result;
}

int32_t TG2USBInterface::SendUnknown2(uint8_t version) {
  return SendRequest(G2Text::TitleUnknown2 + std::to_string(version),
                     {AddressSystem, version, RequestUnknown2})
      .Result;
}

int32_t TG2USBInterface::SendUnknown4A(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle(G2Text::TitleUnknown4, slot, version),
                     {SlotCommand(slot), version, RequestUnknown4A})
      .Result;
}

int32_t TG2USBInterface::SendUnknown4B(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle(G2Text::TitleUnknown4, slot, version),
                     {SlotCommand(slot), version, RequestUnknown4B5, 0x01})
      .Result;
}

int32_t TG2USBInterface::SendUnknown5(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle(G2Text::TitleUnknown5, slot, version),
                     {SlotCommand(slot), version, RequestUnknown4B5, 0x00})
      .Result;
}

int32_t TG2USBInterface::SendUnknown6(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle(G2Text::TitleUnknown6, slot, version),
                     {SlotCommand(slot), version, RequestUnknown6})
      .Result;
}

int32_t TG2USBInterface::SendUnknown7(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle(G2Text::TitleUnknown7, slot, version),
                     {SlotCommand(slot), version, RequestUnknown7})
      .Result;
}

int32_t TG2USBInterface::GetPatchName(uint8_t slot, uint8_t version, std::string& name) {
  const TG2Message reply = SendRequest(SlotVersionTitle(G2Text::TitlePatchName, slot, version),
                                       {SlotCommand(slot), version, RequestPatchName});
  if (reply.Result <= 0) return reply.Result;
  name.clear();
  for (size_t i = NameReplyIndex;
       i < static_cast<size_t>(reply.Count) && name.size() < MaxNameLength && reply.At(i) != 0; ++i)
    name += static_cast<char>(reply.At(i));
  NoteDecoded([&name](TG2Outcome& outcome) { outcome.PatchName = name; });
  return reply.Result;
}

int32_t TG2USBInterface::GetCurrentNote(uint8_t slot, uint8_t version) {
  return SendRequest(SlotVersionTitle(G2Text::TitleCurrentNote, slot, version),
                     {SlotCommand(slot), version, RequestCurrentNote})
      .Result;
}

int32_t TG2USBInterface::SelectSlot(uint8_t slot) {
  return SendRequest(G2Text::TitleSelectSlot + std::to_string(slot),
                     {AddressSystem, SelectSlotVersion, RequestSelectSlot, slot})
      .Result;
}
