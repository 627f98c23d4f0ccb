/*
 * Checks the CRC of both reply forms, words a mismatch, compares expected bytes with a stream and
 * walks patch-list pages. The two checks only fill in a TCrcCheck and leave the verdict to the
 * caller, who can pass it to BadCrcText. Bytes outside the buffer are read as 0 through
 * ByteOrZero, so a short reply still gets a result.
 */
#include "G2_Protocol.h"

#include <cstdio>

namespace G2Protocol {

namespace {

// Byte index of data, 0 where it lies before first or at or past size.
uint8_t ByteOrZero(const uint8_t* data, size_t size, std::ptrdiff_t index, std::ptrdiff_t first) {
  if (index < first || index < 0 || static_cast<size_t>(index) >= size) return 0;
  return data[index];
}

}  // namespace

TCrcCheck CheckEmbedded(const uint8_t* packet, size_t size) {
  TCrcCheck check;
  if (size == 0) {
    check.Malformed = true;
    return check;
  }
  // Signed, because n - 1 is -1 for a header count of 0 and ByteOrZero must see it as negative.
  // With a count of 8 the message is bytes 1 to 6 and the CRC bytes 7 and 8, high byte first.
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
  // With exactly two bytes there is only a CRC and no message, so Computed keeps its initial
  // value.
  if (size > 2) check.Computed = G2::Crc16(message, size - 2);
  const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(size);
  check.Carried = static_cast<uint16_t>(ByteOrZero(message, size, s - 2, 0) << 8 |
                                        ByteOrZero(message, size, s - 1, 0));
  return check;
}

std::string CrcHex(uint16_t value) {
  char text[8];
  // Pads to two digits only: 5 gives 05, 02D0 gives 2D0.
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string BadCrcText(const TCrcCheck& check) {
  return "Bad crc exp: " + CrcHex(check.Computed) + " act: " + CrcHex(check.Carried);
}

// Stops at the first difference or at the end of the stream. The bytes read so far, the differing
// one included, stay consumed, so a caller that wants to try another header must set the stream
// back itself.
bool MatchHeader(TStream& stream, std::initializer_list<uint8_t> expected) {
  for (uint8_t want : expected) {
    uint8_t got = 0;
    if (!stream.ReadByte(got) || got != want) return false;
  }
  return true;
}

void WalkListPage(const uint8_t* reply, int32_t replySize, TListPosition& position,
                  TStrings& lines) {
  // A reply of 14 bytes or fewer has no entries: end is then at most 12, where the walk starts.
  const int32_t end = replySize - 2;  // the CRC is not walked
  int32_t i = 12;
  while (i < end) {
    std::string text;
    while (i < end && text.size() < 16 && reply[i] != 0) text += static_cast<char>(reply[i++]);
    if (i < end && text.size() < 16) ++i;  // the terminating 0
    // An empty text names nothing; the walk goes on with the next byte.
    if (text.empty()) continue;
    const uint8_t kind = static_cast<uint8_t>(text[0]);
    const uint8_t second = text.size() > 1 ? static_cast<uint8_t>(text[1]) : 0;
    switch (kind) {
      case 1:
      case 5:
        break;
      case 2:
        position.Patch = second;
        ++i;
        break;
      case 3:
        position.Bank = second;
        position.Patch = 0;
        break;
      case 4:
        ++position.Mode;
        position.Bank = 0;
        position.Patch = 0;
        break;
      // Any other first byte makes the text a name. It is listed under the present counters, then
      // Patch moves on, so names in a row get 0, 1, 2 without a marker between them. One more byte
      // after the name is skipped.
      default:
        lines.Add("Mode:" + std::to_string(position.Mode) +
                  " Bank: " + std::to_string(position.Bank) +
                  " Patch: " + std::to_string(position.Patch) + " " + text);
        ++position.Patch;
        ++i;
        break;
    }
  }
}

}  // namespace G2Protocol
