// The plain requests: a title, a payload of one to four bytes, one exchange.
#include "G2_LogTexts.h"
#include "G2_USB.h"

using namespace G2;

using G2Requests::TRequest;

TG2Message TG2USBInterface::SendRequest(TRequest id, uint8_t slot, uint8_t version,
                                        const TByteBuffer& given) {
  AddLog(G2Requests::RequestTitle(id, slot, version, given), TLogLevel::Title);
  return Exchange(G2Requests::RequestBytes(id, slot, version, given), true);
}

bool TG2USBInterface::VersionOf(const TG2Message& reply, uint8_t& version) {
  if (reply.Result <= 0 || !reply.HasMessage() ||
      reply.Count <= static_cast<int32_t>(VersionReplyIndex))
    return false;
  version = reply.At(VersionReplyIndex);
  NoteDecoded([version](TG2Outcome& outcome) { outcome.Version = version; });
  return true;
}

int32_t TG2USBInterface::SendInit() { return SendRequest(TRequest::Init).Result; }

TG2Message TG2USBInterface::PatchVersionRequest(uint8_t slot) {
  return SendRequest(TRequest::PatchVersion, 0, 0, {slot});
}

int32_t TG2USBInterface::GetPatchVersion(uint8_t slot, uint8_t& version) {
  const TG2Message reply = PatchVersionRequest(slot);
  VersionOf(reply, version);
  return reply.Result;
}

int32_t TG2USBInterface::StartStopCommunication(uint8_t stop) {
  return SendRequest(stop == 0 ? TRequest::StartCommunication : TRequest::StopCommunication).Result;
}

int32_t TG2USBInterface::GetSynthSettings() { return SendRequest(TRequest::SynthSettings).Result; }

int32_t TG2USBInterface::SendUnknown1() { return SendRequest(TRequest::Unknown1).Result; }

int32_t TG2USBInterface::SendUnknown2(uint8_t version) {
  return SendRequest(TRequest::Unknown2, 0, version).Result;
}

int32_t TG2USBInterface::SendUnknown4A(uint8_t slot, uint8_t version) {
  return SendRequest(TRequest::Unknown4A, slot, version).Result;
}

int32_t TG2USBInterface::SendUnknown4B(uint8_t slot, uint8_t version) {
  return SendRequest(TRequest::Unknown4B, slot, version).Result;
}

int32_t TG2USBInterface::SendUnknown5(uint8_t slot, uint8_t version) {
  return SendRequest(TRequest::Unknown5, slot, version).Result;
}

int32_t TG2USBInterface::SendUnknown6(uint8_t slot, uint8_t version) {
  return SendRequest(TRequest::Unknown6, slot, version).Result;
}

int32_t TG2USBInterface::SendUnknown7(uint8_t slot, uint8_t version) {
  return SendRequest(TRequest::Unknown7, slot, version).Result;
}

int32_t TG2USBInterface::GetPatchName(uint8_t slot, uint8_t version, std::string& name) {
  const TG2Message reply = SendRequest(TRequest::PatchName, slot, version);
  if (reply.Result <= 0) return reply.Result;
  name.clear();
  for (size_t i = NameReplyIndex;
       i < static_cast<size_t>(reply.Count) && name.size() < MaxNameLength && reply.At(i) != 0; ++i)
    name += static_cast<char>(reply.At(i));
  NoteDecoded([&name](TG2Outcome& outcome) { outcome.PatchName = name; });
  return reply.Result;
}

int32_t TG2USBInterface::GetCurrentNote(uint8_t slot, uint8_t version) {
  return SendRequest(TRequest::CurrentNote, slot, version).Result;
}

int32_t TG2USBInterface::SelectSlot(uint8_t slot) {
  return SendRequest(TRequest::SelectSlot, 0, 0, {slot}).Result;
}
