// Patch and performance transfers: one exchange, a byte-by-byte header check, then the decode.
#include <algorithm>

#include "G2_LogTexts.h"
#include "G2_USB.h"
#include "PatchDecode.h"

using namespace G2;

bool TG2USBInterface::CheckSlot(int32_t slot) {
  if (slot >= 0 && slot < static_cast<int32_t>(Patches.size())) return true;
  LogError(G2Text::InvalidSlot + std::to_string(slot) + ".");
  return false;
}

int32_t TG2USBInterface::GetPerformanceSettings(uint8_t version) {
  TG2Message reply = SendRequest(G2Requests::TRequest::Performance, 0, version);
  if (reply.Result <= 0) return reply.Result;
  const std::initializer_list<uint8_t> header = {ReplyLead, AddressSystem, version};
  if (reply.Matches(0, header)) {
    TMemoryStream stream(std::move(reply.Bytes));
    stream.SetPosition(static_cast<int64_t>(header.size()));
    TPatchChunk chunk;
    PerformanceSettings->Read(stream, chunk);
    NoteDecoded([](TG2Outcome& outcome) { outcome.PerformanceDecoded = true; });
  }
  if (OnPerfSettingsUpdate) OnPerfSettingsUpdate(this, true);
  return reply.Result;
}

int32_t TG2USBInterface::DownloadPatch(uint8_t slot, uint8_t version) {
  AddLog(G2Requests::RequestTitle(G2Requests::TRequest::Download, slot, version), TLogLevel::Title);
  if (!CheckSlot(slot)) return 0;
  TG2Message reply =
      Exchange(G2Requests::RequestBytes(G2Requests::TRequest::Download, slot, version), true);
  if (reply.Result <= 0) return reply.Result;
  const std::initializer_list<uint8_t> header = {ReplyLead, SlotAddress(slot), version};
  if (!reply.Matches(0, header)) return reply.Result;
  TMemoryStream stream(std::move(reply.Bytes));
  stream.SetPosition(static_cast<int64_t>(header.size()));
  if (!DecodePatchBody(stream, *Patches[slot], TFirstChunk::Description)) return reply.Result;
  // A body whose CRC failed is shown as decoded but not kept for saving: a saved file's trailer
  // would vouch for bytes the G2 never sent. The header's three bytes stand before the body,
  // the CRC's two after it.
  if (reply.Crc != TG2Message::TCrc::Bad) {
    const TByteBuffer& message = stream.Buffer();
    TDownloadedPatch& downloaded = DownloadedPatches[slot];
    downloaded.Body.assign(message.begin() + 3,
                           message.begin() + std::max<int64_t>(3, stream.GetSize() - 2));
    downloaded.Version = version;
    downloaded.Name = PerformanceSettings->Slots[slot] ? PerformanceSettings->Slots[slot]->PatchName
                                                       : std::string();
  }
  NoteDecoded([slot](TG2Outcome& outcome) { outcome.PatchDecoded[slot] = true; });
  if (OnPatchUpdate) OnPatchUpdate(this, slot);
  return reply.Result;
}

int32_t TG2USBInterface::UploadPatch(int32_t slot, TMemoryStream& patch) {
  // The three bytes between the request and the stream are 0.
  const TByteBuffer zeros = {0, 0, 0};
  AddLog(G2Requests::RequestTitle(G2Requests::TRequest::Upload, slot, 0, zeros), TLogLevel::Title);
  if (!CheckSlot(slot)) return 0;
  TByteBuffer payload =
      G2Requests::RequestBytes(G2Requests::TRequest::Upload, static_cast<uint8_t>(slot), 0, zeros);
  const size_t header = payload.size();
  payload.resize(header + static_cast<size_t>(patch.GetSize()));
  patch.SetPosition(0);
  patch.Read(payload.data() + header, patch.GetSize());

  const TG2Message reply = Exchange(payload, true);
  if (reply.Result <= 0) return reply.Result;
  // Byte 0 is the packet's header, whichever form it has.
  if (!reply.Matches(1, {ReplyLead, SlotAddress(slot), ReplyAck, ReplyPatchVersion})) return -1;

  patch.SetPosition(0);
  DecodeUploadStream(patch, *Patches[slot], PerformanceSettings->Slots[slot]->PatchName);
  return reply.Result;
}
