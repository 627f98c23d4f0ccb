// The pure part of the link: CRC, frame limits, CRC checks of both reply forms, hex-dump lines,
// reply-header checks and the walk of one patch-list page. Nothing here does I/O, so all of it
// can be tested on byte arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "G2Crc.h"
#include "Stream.h"
#include "Strings.h"

namespace G2Protocol {

// The frame's 16-bit length field counts the whole frame: payload plus 4 (first byte 0x80) or
// plus 5 (any other first byte, which gains a leading 0x01).
inline constexpr size_t MaxFrameLength = 0xFFFF;
inline size_t FrameOverhead(uint8_t firstByte) { return firstByte == 0x80 ? 4 : 5; }
inline size_t MaxPayloadLength(uint8_t firstByte) {
  return MaxFrameLength - FrameOverhead(firstByte);
}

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

// Upper-case hex, at least two digits, no prefix.
std::string CrcHex(uint16_t value);
std::string BadCrcText(const TCrcCheck& check);

// Reads expected.size() bytes from the stream's position; true when each is delivered and equal.
// Stops at the first byte that is missing or different.
bool MatchHeader(TStream& stream, std::initializer_list<uint8_t> expected);

// Counters of the patch-list walk; they run on from page to page.
struct TListPosition {
  int32_t Mode = 0;
  int32_t Bank = 0;
  int32_t Patch = 0;
};
// Walks the entries of one list reply (from byte 12 to two bytes before replySize), updating the
// counters and appending one line per stored entry.
void WalkListPage(const uint8_t* reply, int32_t replySize, TListPosition& position,
                  TStrings& lines);

}  // namespace G2Protocol
