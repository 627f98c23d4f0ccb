// The wire format, pure: command frames both ways, the two reply forms with their CRC checks.
// Nothing here does I/O, so all of it can be tested on byte arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G2Catalogue.h"
#include "G2Crc.h"
#include "Stream.h"

namespace G2 {

// ---- Command frames ----
// The frame's 16-bit length field counts the whole frame: payload plus 4 (Init) or plus 5 (any
// other first byte, which gains a leading FrameLead).
inline constexpr size_t MaxFrameLength = 0xFFFF;
constexpr size_t FrameOverhead(uint8_t firstByte) { return firstByte == CommandInit ? 4 : 5; }
constexpr size_t MaxPayloadLength(uint8_t firstByte) {
  return MaxFrameLength - FrameOverhead(firstByte);
}

// Puts payload into its frame: length, content, CRC. False, with frame empty, for an empty
// payload or one the length field cannot count.
bool BuildFrame(const TByteBuffer& payload, TByteBuffer& frame);

enum class TFrameResult {
  Incomplete,  // more bytes are needed
  Frame,       // one well-formed frame was taken; payload holds it
  Bad,         // bytes were set aside: a length that cannot be, a CRC that does not match
};
// Looks at the start of input. On Frame or Bad, consumed tells how many bytes to drop. payload
// gets the command as it went out: Init and what follows, or the bytes after FrameLead.
TFrameResult TakeFrame(const TByteBuffer& input, TByteBuffer& payload, size_t& consumed);

// The two CRC bytes, most significant first, appended / read back.
void AppendCrc(TByteBuffer& out, uint16_t crc);
constexpr uint16_t CrcAt(const uint8_t* twoBytes) {
  return static_cast<uint16_t>(twoBytes[0] << 8 | twoBytes[1]);
}

// ---- Replies ----
enum class TPacketKind { Neither, Extended, Embedded };
TPacketKind KindOfPacket(const uint8_t* packet, size_t size);
// The message size an extended announcement gives; bytes past size count as 0.
uint16_t AnnouncedSize(const uint8_t* packet, size_t size);

// The CRC a reply carries against the one computed over its covered bytes. Malformed marks a
// header that leaves no room for a CRC after the message start; bytes that would lie outside the
// message count as 0 then.
struct TCrcCheck {
  uint16_t Computed = 0;
  uint16_t Carried = 0;
  bool Malformed = false;
  bool Bad() const { return Malformed || Computed != Carried; }
};
// packet: the interrupt packet whose byte 0 is the header (high nibble N = index of the last CRC
// byte). Bytes past size count as 0.
TCrcCheck CheckEmbedded(const uint8_t* packet, size_t size);
// message: the size bytes of an extended message, CRC last.
TCrcCheck CheckExtended(const uint8_t* message, size_t size);

// The interrupt packet that carries message (at most MaxEmbeddedMessage bytes) with its CRC.
TByteBuffer EmbeddedPacket(const TByteBuffer& message, bool badCrc = false);
// The interrupt packet that announces an extended message of size bytes.
TByteBuffer Announcement(uint16_t size);
// message followed by its CRC, as read from bulk-in.
TByteBuffer ExtendedMessage(const TByteBuffer& message, bool badCrc = false);
// An interrupt packet of neither kind (low nibble 0).
TByteBuffer NeitherKindPacket();

}  // namespace G2
