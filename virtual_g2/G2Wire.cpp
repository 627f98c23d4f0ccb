/*
 * Splits buffered command bytes into frames and builds the packets that carry replies. A frame is
 * a two-byte length, a body and a two-byte CRC, high bytes first; the length counts all of these,
 * while the CRC covers only the body.
 */
#include "G2Wire.h"

#include <algorithm>

#include "G2_Protocol.h"

namespace G2Wire {

namespace {

void AppendCrc(TByteBuffer& out, uint16_t crc) {
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<uint8_t>(crc & 0xFF));
}

}  // namespace

TFrameResult TakeFrame(const TByteBuffer& input, TByteBuffer& payload, size_t& consumed) {
  consumed = 0;
  if (input.size() < 2) return TFrameResult::Incomplete;
  const size_t length = static_cast<size_t>(input[0]) << 8 | input[1];
  // The shortest frame is Init: length, 0x80, CRC. A shorter length can never be resynchronised,
  // so everything buffered is set aside.
  if (length < 5) {
    // Taking the whole buffer also drops any complete frames behind the bad length.
    consumed = input.size();
    return TFrameResult::Bad;
  }
  if (input.size() < length) return TFrameResult::Incomplete;
  consumed = length;
  // The 4 bytes left out are the length and the CRC: a 5-byte frame has a body of one byte.
  const uint16_t computed = G2::Crc16(input.data() + 2, length - 4);
  const uint16_t carried = static_cast<uint16_t>(input[length - 2] << 8 | input[length - 1]);
  if (computed != carried) return TFrameResult::Bad;
  if (input[2] == 0x80) {
    payload.assign(input.begin() + 2, input.begin() + static_cast<ptrdiff_t>(length - 2));
  } else if (input[2] == 0x01 && length >= 6) {
    // With a length of at least 6, at least one byte remains after the leading 0x01.
    payload.assign(input.begin() + 3, input.begin() + static_cast<ptrdiff_t>(length - 2));
  } else {
    return TFrameResult::Bad;
  }
  return TFrameResult::Frame;
}

TByteBuffer EmbeddedPacket(const TByteBuffer& message, bool badCrc) {
  // A longer message is cut to 13 bytes and the CRC covers only what is kept.
  const size_t n = std::min(message.size(), MaxEmbeddedMessage);
  TByteBuffer packet(16, 0);
  // The high nibble counts message plus CRC: 13 bytes give 0xF2 and fill the packet exactly, 1 +
  // 13 + 2 = 16.
  packet[0] = static_cast<uint8_t>((n + 2) << 4 | 0x02);
  std::copy_n(message.begin(), n, packet.begin() + 1);
  uint16_t crc = G2::Crc16(message.data(), n);
  // Flipping every bit guarantees a mismatch.
  if (badCrc) crc ^= 0xFFFF;
  packet[n + 1] = static_cast<uint8_t>(crc >> 8);
  packet[n + 2] = static_cast<uint8_t>(crc & 0xFF);
  return packet;
}

TByteBuffer Announcement(uint16_t size) {
  TByteBuffer packet(16, 0);
  packet[0] = 0x01;
  packet[1] = static_cast<uint8_t>(size >> 8);
  packet[2] = static_cast<uint8_t>(size & 0xFF);
  return packet;
}

TByteBuffer ExtendedMessage(const TByteBuffer& message, bool badCrc) {
  TByteBuffer out = message;
  uint16_t crc = G2::Crc16(message.data(), message.size());
  if (badCrc) crc ^= 0xFFFF;
  AppendCrc(out, crc);
  return out;
}

TByteBuffer NeitherKindPacket() {
  TByteBuffer packet(16, 0);
  packet[0] = 0x30;
  return packet;
}

}  // namespace G2Wire
