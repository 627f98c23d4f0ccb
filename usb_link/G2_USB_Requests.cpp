// The plain requests: a title, a payload of one to four bytes, one exchange.
#include "G2_LogTexts.h"
#include "G2_USB.h"

using namespace G2;

using G2Requests::TRequest;

// Builds title and bytes from the request table, logs the title and runs one exchange that awaits
// the reply. The public requests here are thin calls of SendRequest that return its Result. Two
// kinds of reply are also decoded, the patch version and the patch name, and both values are noted
// in the running outcome.
TG2Message TG2USBInterface::SendRequest(TRequest id, uint8_t slot, uint8_t version,
                                        const TByteBuffer& given) {
  AddLog(G2Requests::RequestTitle(id, slot, version, given), TLogLevel::Title);
  return Exchange(G2Requests::RequestBytes(id, slot, version, given), true);
}

// On false, version is left untouched, so a caller that sets it to 0 beforehand keeps 0.
bool TG2USBInterface::VersionOf(const TG2Message& reply, uint8_t& version) {
  if (reply.Result <= 0 || !reply.HasMessage() ||
      reply.Count <= static_cast<int32_t>(VersionReplyIndex))
    return false;
  version = reply.At(VersionReplyIndex);
  NoteDecoded([version](TG2Outcome& outcome) { outcome.Version = version; });
  return true;
}

// The slot travels as a data byte rather than as the slot argument, which lets InitG2 ask for
// number 4 in the same way.
TG2Message TG2USBInterface::PatchVersionRequest(uint8_t slot) {
  return SendRequest(TRequest::PatchVersion, 0, 0, {slot});
}

// Result can be positive while version is unchanged, when the reply carries none, so callers set
// it beforehand.
int32_t TG2USBInterface::GetPatchVersion(uint8_t slot, uint8_t& version) {
  const TG2Message reply = PatchVersionRequest(slot);
  VersionOf(reply, version);
  return reply.Result;
}

int32_t TG2USBInterface::StartStopCommunication(uint8_t stop) {
  // Zero starts communication and any other value stops it.
  return SendRequest(stop == 0 ? TRequest::StartCommunication : TRequest::StopCommunication).Result;
}

int32_t TG2USBInterface::GetPatchName(uint8_t slot, uint8_t version, std::string& name) {
  const TG2Message reply = SendRequest(TRequest::PatchName, slot, version);
  // A failed request leaves the caller's name as it was. Past this point it is replaced, and a
  // reply too short to hold a name makes it empty.
  if (reply.Result <= 0) return reply.Result;
  name.clear();
  // The name ends at a 0 byte, at MaxNameLength or at the end of the received bytes, whichever
  // comes first, so it needs no terminator.
  for (size_t i = NameReplyIndex;
       i < static_cast<size_t>(reply.Count) && name.size() < MaxNameLength && reply.At(i) != 0; ++i)
    name += static_cast<char>(reply.At(i));
  NoteDecoded([&name](TG2Outcome& outcome) { outcome.PatchName = name; });
  return reply.Result;
}

int32_t TG2USBInterface::SelectSlot(uint8_t slot) {
  return SendRequest(TRequest::SelectSlot, 0, 0, {slot}).Result;
}

// The requests that only provoke the G2 and leave its reply in the log: each is its row of the
// request table, sent with the arguments the row takes.
#define VELORN_PLAIN_REQUEST(Name, Row, Params, Slot, Version) \
  int32_t TG2USBInterface::Name Params { return SendRequest(TRequest::Row, Slot, Version).Result; }

// The parameter list is passed in its own parentheses, so that its commas do not split the macro's
// arguments.
VELORN_PLAIN_REQUEST(SendInit, Init, (), 0, 0)
VELORN_PLAIN_REQUEST(GetSynthSettings, SynthSettings, (), 0, 0)
VELORN_PLAIN_REQUEST(SendUnknown1, Unknown1, (), 0, 0)
VELORN_PLAIN_REQUEST(SendUnknown2, Unknown2, (uint8_t version), 0, version)
VELORN_PLAIN_REQUEST(SendUnknown4A, Unknown4A, (uint8_t slot, uint8_t version), slot, version)
VELORN_PLAIN_REQUEST(SendUnknown4B, Unknown4B, (uint8_t slot, uint8_t version), slot, version)
VELORN_PLAIN_REQUEST(SendUnknown5, Unknown5, (uint8_t slot, uint8_t version), slot, version)
VELORN_PLAIN_REQUEST(SendUnknown6, Unknown6, (uint8_t slot, uint8_t version), slot, version)
VELORN_PLAIN_REQUEST(SendUnknown7, Unknown7, (uint8_t slot, uint8_t version), slot, version)
VELORN_PLAIN_REQUEST(GetCurrentNote, CurrentNote, (uint8_t slot, uint8_t version), slot, version)

#undef VELORN_PLAIN_REQUEST
