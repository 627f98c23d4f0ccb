// The request/reply exchange and the log.
#include <algorithm>

#include "G2_Protocol.h"
#include "G2_USB.h"
#include "HexText.h"

namespace {

constexpr int32_t BulkTimeoutMs = 1000;
constexpr int32_t InterruptTimeoutMs = 100;
constexpr uint32_t MaxChunk = 0x10000;
constexpr int WriteTries = 5;
constexpr int ExtraPolls = 5;
constexpr size_t InterruptPacketSize = 16;

}  // namespace

int32_t TG2USBInterface::SendCommand(const TByteBuffer& payload, bool waitForReply) {
  if (DeviceHandle == nullptr) {
    AddLog("USB not active.", 2);
    return 0;
  }
  if (payload.empty()) {
    AddLog("Message is empty: nothing to send.", 2);
    return 0;
  }
  // The frame's length field would wrap: the G2 would take the frame for a shorter one.
  if (payload.size() > G2Protocol::MaxPayloadLength(payload[0])) {
    AddLog("Message too long: " + std::to_string(payload.size()) + " bytes, at most " +
               std::to_string(G2Protocol::MaxPayloadLength(payload[0])) + " fit in one frame.",
           2);
    return 0;
  }
  const uint8_t kind = payload[0] >> 4;

  TByteBuffer frame;
  const int32_t length = FrameMessage(payload, frame);
  if (length <= 0) return 0;

  int32_t sent = 0;
  int tries = WriteTries;
  int32_t r = 0;
  while (sent < length && (r >= 0 || r == UsbTimeoutResult) && tries > 0) {
    const uint32_t chunk = std::min(static_cast<uint32_t>(length - sent), MaxChunk);
    AddLog("", 0);
    AddLog("Send message", 0);
    DumpToLog(frame.data() + sent, static_cast<int32_t>(chunk));
    r = BulkWrite(BulkOutEndpoint, frame.data() + sent, chunk, BulkTimeoutMs);
    if (r > 0)
      sent += std::min(r, length - sent);
    else if (r == UsbTimeoutResult || r == 0)
      --tries;  // a write that keeps taking nothing must not loop for ever
  }

  if (waitForReply && kind != 3) {
    r = ReceiveMessage();
    for (int repeats = 0; r == UsbTimeoutResult && repeats < ExtraPolls; ++repeats)
      r = ReceiveMessage();
  }
  return r;
}

int32_t TG2USBInterface::ReceiveMessage() {
  TByteBuffer packet(InterruptPacketSize, 0);
  const int32_t r =
      InterruptRead(InterruptInEndpoint, packet.data(), InterruptPacketSize, InterruptTimeoutMs);
  if (r <= 0) return r;
  AddLog("", 0);
  AddLog("Interrupt message", 0);
  DumpToLog(packet.data(), static_cast<int32_t>(packet.size()));
  if (IsExtendedMessage(packet)) return ReadExtendedMessage(packet);
  if (IsEmbeddedMessage(packet)) return ReadEmbeddedMessage(packet);
  return r;
}

void TG2USBInterface::AddLog(const std::string& text, int level) {
  if (LogLines == nullptr) return;
  switch (level) {
    case 0:
      LogLines->Add(text);
      break;
    case 1:
      LogLines->Add("");
      LogLines->Add(std::string(text.size(), '='));
      LogLines->Add(text);
      break;
    case 2:
      LogLines->Add("ERROR : " + text);
      break;
    case 3:
      LogLines->Add("    " + text);
      break;
    default:
      break;
  }
}

void TG2USBInterface::DumpToLog(const uint8_t* data, int32_t length) {
  if (LogLines == nullptr || length <= 0 || data == nullptr) return;
  for (int32_t offset = 0; offset < length; offset += 16) {
    const size_t count = static_cast<size_t>(std::min(16, length - offset));
    LogLines->Add(HexDumpLine(static_cast<uint32_t>(offset), data + offset, count));
  }
}
