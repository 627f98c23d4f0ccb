// Patch and performance transfers: one exchange, a byte-by-byte header check, then the decode.
#include <algorithm>

#include "G2_Protocol.h"
#include "G2_USB.h"
#include "PatchDecode.h"

bool TG2USBInterface::CheckSlot(int32_t slot) {
  if (slot >= 0 && slot < static_cast<int32_t>(Patches.size())) return true;
  AddLog("Invalid slot " + std::to_string(slot) + ".", 2);
  return false;
}

int32_t TG2USBInterface::GetPerformanceSettings(uint8_t version) {
  AddLog("Performance, settings patch_version " + std::to_string(version), 1);
  const int32_t r = SendCommand({0x0C, version, 0x10}, true);
  if (r <= 0) return r;
  ReplyBuffer->SetPosition(0);
  if (G2Protocol::MatchHeader(*ReplyBuffer, {0x01, 0x0C, version})) {
    TPatchChunk chunk;
    PerformanceSettings->Read(*ReplyBuffer, chunk);
  }
  if (OnPerfSettingsUpdate) OnPerfSettingsUpdate(this, true);
  return r;
}

int32_t TG2USBInterface::DownloadPatch(uint8_t slot, uint8_t version) {
  AddLog("Download, slot " + std::to_string(slot) + ", patch_version " + std::to_string(version),
         1);
  if (!CheckSlot(slot)) return 0;
  const int32_t r = SendCommand({static_cast<uint8_t>(0x28 + slot), version, 0x3C}, true);
  if (r <= 0) return r;
  ReplyBuffer->SetPosition(0);
  if (!G2Protocol::MatchHeader(*ReplyBuffer, {0x01, static_cast<uint8_t>(0x08 + slot), version}))
    return r;
  if (!DecodePatchBody(*ReplyBuffer, *Patches[slot], TFirstChunk::Description)) return r;
  // The header's three bytes before the body, the CRC's two after it.
  const uint8_t* message = ReplyBuffer->Memory();
  TDownloadedPatch& downloaded = DownloadedPatches[slot];
  downloaded.Body.assign(message + 3, message + std::max<int64_t>(3, ReplyBuffer->GetSize() - 2));
  downloaded.Version = version;
  downloaded.Name = PerformanceSettings->Slots[slot] ? PerformanceSettings->Slots[slot]->PatchName
                                                     : std::string();
  if (OnPatchUpdate) OnPatchUpdate(this, slot);
  return r;
}

int32_t TG2USBInterface::UploadPatch(int32_t slot, TMemoryStream& patch) {
  AddLog("Upload, slot " + std::to_string(slot), 1);
  if (!CheckSlot(slot)) return 0;
  TByteBuffer payload(static_cast<size_t>(patch.GetSize()) + 6);
  payload[0] = static_cast<uint8_t>(0x28 + slot);
  payload[1] = 0x53;
  payload[2] = 0x37;
  patch.SetPosition(0);
  patch.Read(payload.data() + 6, patch.GetSize());

  const int32_t r = SendCommand(payload, true);
  if (r <= 0) return r;
  ReplyBuffer->SetPosition(0);
  uint8_t header = 0;
  if (!ReplyBuffer->ReadByte(header) ||
      !G2Protocol::MatchHeader(*ReplyBuffer, {0x01, static_cast<uint8_t>(0x08 + slot), 0x40, 0x36}))
    return -1;

  patch.SetPosition(0);
  DecodeUploadStream(patch, *Patches[slot], PerformanceSettings->Slots[slot]->PatchName);
  return r;
}
