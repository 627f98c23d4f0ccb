/*
 * Wraps command payloads in length-and-CRC frames and takes them apart again, and does the same
 * for the two reply forms. BuildFrame and TakeFrame mirror each other around one layout. On the
 * reply side KindOfPacket reads the header nibble: an embedded packet goes to CheckEmbedded as it
 * is, while an extended one only gives a size through AnnouncedSize, and the message itself goes
 * to CheckExtended. The builders at the end produce what those checks read. No state is kept
 * between calls, so the caller drops the consumed bytes itself.
 */
#include "G2Framing.h"

#include <algorithm>

namespace G2 {

namespace {

// Byte index of data, 0 where it lies before first or at or past size.
uint8_t ByteOrZero(const uint8_t* data, size_t size, std::ptrdiff_t index, std::ptrdiff_t first) {
  if (index < first || index < 0 || static_cast<size_t>(index) >= size) return 0;
  return data[index];
}

}  // namespace

bool BuildFrame(const TByteBuffer& payload, TByteBuffer& frame) {
  // The empty test has to come first, since payload[0] chooses the limit. The limit (65531 for
  // Init, 65530 otherwise) is what lets the cast of the frame size to 16 bits below lose nothing.
  if (payload.empty() || payload.size() > MaxPayloadLength(payload[0])) {
    frame.clear();
    return false;
  }
  const size_t n = payload.size();
  if (payload[0] == CommandInit) {
    frame.resize(n + 4);
    std::copy(payload.begin(), payload.end(), frame.begin() + 2);
  } else {
    frame.resize(n + 5);
    frame[2] = FrameLead;
    // The flag is ORed in, so a first byte that already has it goes out unchanged. TakeFrame does
    // not strip it again.
    frame[3] = payload[0] | CommandFlag;
    std::copy(payload.begin() + 1, payload.end(), frame.begin() + 4);
  }
  const uint16_t length = static_cast<uint16_t>(frame.size());
  // The CRC leaves out the two length bytes and itself. A 3-byte payload other than Init makes an
  // 8-byte frame, with the CRC over 4 bytes: FrameLead and the payload.
  const uint16_t crc = Crc16(frame.data() + 2, length - 4);
  frame[0] = static_cast<uint8_t>(length >> 8);
  frame[1] = static_cast<uint8_t>(length);
  frame[length - 2] = static_cast<uint8_t>(crc >> 8);
  frame[length - 1] = static_cast<uint8_t>(crc);
  return true;
}

TFrameResult TakeFrame(const TByteBuffer& input, TByteBuffer& payload, size_t& consumed) {
  consumed = 0;
  if (input.size() < 2) return TFrameResult::Incomplete;
  const size_t length = static_cast<size_t>(input[0]) << 8 | input[1];
  // The shortest frame is Init: length, Init, CRC. A shorter length can never be resynchronised,
  // so everything buffered is set aside.
  if (length < 5) {
    consumed = input.size();
    return TFrameResult::Bad;
  }
  if (input.size() < length) return TFrameResult::Incomplete;
  // Set before the CRC is checked, so that a damaged frame is dropped whole and the next one
  // starts at the front of the buffer.
  consumed = length;
  if (Crc16(input.data() + 2, length - 4) != CrcAt(input.data() + length - 2))
    return TFrameResult::Bad;
  if (input[2] == CommandInit) {
    payload.assign(input.begin() + 2, input.begin() + static_cast<ptrdiff_t>(length - 2));
  } else if (input[2] == FrameLead && length >= 6) {
    // Six bytes is the shortest frame with a lead: length, FrameLead, one command byte, CRC. At
    // five the payload would be empty.
    payload.assign(input.begin() + 3, input.begin() + static_cast<ptrdiff_t>(length - 2));
  } else {
    return TFrameResult::Bad;
  }
  return TFrameResult::Frame;
}

void AppendCrc(TByteBuffer& out, uint16_t crc) {
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<uint8_t>(crc & 0xFF));
}

TPacketKind KindOfPacket(const uint8_t* packet, size_t size) {
  if (size == 0) return TPacketKind::Neither;
  switch (packet[0] & 0x0F) {
    case PacketExtended:
      return TPacketKind::Extended;
    case PacketEmbedded:
      return TPacketKind::Embedded;
    default:
      return TPacketKind::Neither;
  }
}

uint16_t AnnouncedSize(const uint8_t* packet, size_t size) {
  return static_cast<uint16_t>(ByteOrZero(packet, size, 1, 0) << 8 |
                               ByteOrZero(packet, size, 2, 0));
}

TCrcCheck CheckEmbedded(const uint8_t* packet, size_t size) {
  TCrcCheck check;
  if (size == 0) {
    check.Malformed = true;
    return check;
  }
  // Signed, so that n - 2 and n - 1 may go below zero for a short header. With n = 5 the message
  // is bytes 1 to 3 and the CRC bytes 4 and 5.
  const std::ptrdiff_t n = packet[0] >> 4;
  // The message starts at byte 1; a header below 2 puts the CRC on top of the header byte.
  check.Malformed = n < 2;
  for (std::ptrdiff_t i = 1; i <= n - 2; ++i)
    check.Computed = Crc16Update(check.Computed, ByteOrZero(packet, size, i, 1));
  check.Carried = static_cast<uint16_t>(ByteOrZero(packet, size, n - 1, 1) << 8 |
                                        ByteOrZero(packet, size, n, 1));
  return check;
}

TCrcCheck CheckExtended(const uint8_t* message, size_t size) {
  TCrcCheck check;
  check.Malformed = size < 2;
  // Without the guard, size - 2 would wrap for sizes 0 and 1. At size 2 no byte is covered and
  // Computed keeps its initial 0.
  if (size > 2) check.Computed = Crc16(message, size - 2);
  const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(size);
  check.Carried = static_cast<uint16_t>(ByteOrZero(message, size, s - 2, 0) << 8 |
                                        ByteOrZero(message, size, s - 1, 0));
  return check;
}

TByteBuffer EmbeddedPacket(const TByteBuffer& message, bool badCrc) {
  const size_t n = std::min(message.size(), MaxEmbeddedMessage);
  TByteBuffer packet(InterruptPacketSize, 0);
  // The high nibble holds n + 2, the index of the last CRC byte, so MaxEmbeddedMessage must not
  // exceed 13. A longer message is cut, and its CRC covers only the part kept.
  packet[0] = static_cast<uint8_t>((n + 2) << 4 | PacketEmbedded);
  std::copy_n(message.begin(), n, packet.begin() + 1);
  uint16_t crc = Crc16(message.data(), n);
  // Flipping all 16 bits gives a value that can never equal the right CRC.
  if (badCrc) crc ^= 0xFFFF;
  packet[n + 1] = static_cast<uint8_t>(crc >> 8);
  packet[n + 2] = static_cast<uint8_t>(crc & 0xFF);
  return packet;
}

TByteBuffer Announcement(uint16_t size) {
  TByteBuffer packet(InterruptPacketSize, 0);
  packet[0] = PacketExtended;
  packet[1] = static_cast<uint8_t>(size >> 8);
  packet[2] = static_cast<uint8_t>(size & 0xFF);
  return packet;
}

TByteBuffer ExtendedMessage(const TByteBuffer& message, bool badCrc) {
  TByteBuffer out;
  out.reserve(message.size() + 2);
  out = message;
  uint16_t crc = Crc16(message.data(), message.size());
  if (badCrc) crc ^= 0xFFFF;
  AppendCrc(out, crc);
  return out;
}

TByteBuffer NeitherKindPacket() {
  TByteBuffer packet(InterruptPacketSize, 0);
  // KindOfPacket masks off the 3 and looks only at the low nibble.
  packet[0] = 0x30;
  return packet;
}

}  // namespace G2
