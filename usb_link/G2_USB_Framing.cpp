// The frame around every command and the two readers of a reply.
#include <algorithm>

#include "G2_Protocol.h"
#include "G2_USB.h"

namespace {

constexpr int32_t BulkTimeoutMs = 1000;
constexpr int ExtendedReadTries = 5;

uint8_t PacketByte(const TByteBuffer& packet, size_t index) {
  return index < packet.size() ? packet[index] : 0;
}

}  // namespace

int32_t TG2USBInterface::FrameMessage(const TByteBuffer& payload, TByteBuffer& frame) {
  // An empty payload has no first byte to frame, and a longer one than the length field can
  // count would go out with a wrapped length: neither is framed.
  if (payload.empty() || payload.size() > G2Protocol::MaxPayloadLength(payload[0])) {
    frame.clear();
    return 0;
  }
  const size_t n = payload.size();
  if (payload[0] == 0x80) {
    frame.resize(n + 4);
    std::copy(payload.begin(), payload.end(), frame.begin() + 2);
  } else {
    frame.resize(n + 5);
    frame[2] = 0x01;
    frame[3] = payload[0] | 0x20;
    std::copy(payload.begin() + 1, payload.end(), frame.begin() + 4);
  }
  const uint16_t length = static_cast<uint16_t>(frame.size());
  const uint16_t crc = G2::Crc16(frame.data() + 2, length - 4);
  frame[0] = static_cast<uint8_t>(length >> 8);
  frame[1] = static_cast<uint8_t>(length);
  frame[length - 2] = static_cast<uint8_t>(crc >> 8);
  frame[length - 1] = static_cast<uint8_t>(crc);
  return static_cast<int32_t>(frame.size());
}

bool TG2USBInterface::IsExtendedMessage(const TByteBuffer& packet) {
  return !packet.empty() && (packet[0] & 0x0F) == 1;
}

bool TG2USBInterface::IsEmbeddedMessage(const TByteBuffer& packet) {
  return !packet.empty() && (packet[0] & 0x0F) == 2;
}

int32_t TG2USBInterface::ReadEmbeddedMessage(const TByteBuffer& packet) {
  ReplyBuffer->SetPosition(0);
  ReplyBuffer->SetSize(static_cast<int64_t>(packet.size()));
  ReplyBuffer->Write(packet.data(), static_cast<int64_t>(packet.size()));
  ReplyBuffer->SetPosition(0);
  ReplySize = static_cast<int32_t>(packet.size());
  const G2Protocol::TCrcCheck check = G2Protocol::CheckEmbedded(packet.data(), packet.size());
  if (check.Bad()) AddLog(G2Protocol::BadCrcText(check), 2);
  return ReplySize;
}

int32_t TG2USBInterface::ReadExtendedMessage(const TByteBuffer& packet) {
  const uint32_t size = static_cast<uint32_t>(PacketByte(packet, 1)) << 8 | PacketByte(packet, 2);
  ReplyBuffer->SetPosition(0);
  ReplyBuffer->SetSize(0);  // bytes that never arrive read as 0, not as the previous reply
  ReplyBuffer->SetSize(size);
  uint8_t* message = ReplyBuffer->Memory();
  // The previous message is gone; a transfer that raises mid-read must not leave ReplySize
  // counting its bytes.
  ReplySize = 0;

  uint32_t arrived = 0;
  int32_t r = 0;
  for (int tries = 0; tries < ExtendedReadTries && arrived < size; ++tries) {
    r = BulkRead(BulkInEndpoint, message + arrived, size - arrived, BulkTimeoutMs);
    if (r == UsbTimeoutResult) continue;
    if (r < 0) break;
    // A device that reports more than was asked for cannot put it past the buffer.
    arrived += std::min(static_cast<uint32_t>(r), size - arrived);
    ReplySize = static_cast<int32_t>(arrived);
  }
  ReplySize = static_cast<int32_t>(arrived);

  AddLog("", 0);
  AddLog("Extended message", 0);
  DumpToLog(message, static_cast<int32_t>(size));

  if (arrived < size && (r >= 0 || r == UsbTimeoutResult)) {
    AddLog("Could not get result.", 2);
    return -1;
  }
  if (arrived == 0 && size > 0) return r;
  // An announced size below 2 leaves no room for a CRC: flagged like a bad one.
  const G2Protocol::TCrcCheck check = G2Protocol::CheckExtended(message, size);
  if (check.Bad()) AddLog(G2Protocol::BadCrcText(check), 2);
  return arrived == size ? static_cast<int32_t>(size) : r;
}
