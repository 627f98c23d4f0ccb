// The pure part of the link beyond the wire format: the exchange's timing, the CRC error text
// and the walk of one patch-list page. Nothing here does I/O, so all of it can be tested on byte
// arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "G2Framing.h"
#include "Strings.h"

namespace G2Link {

using G2::CheckEmbedded;
using G2::CheckExtended;
using G2::MaxPayloadLength;

// Timing and patience of the exchange.
inline constexpr int32_t BulkTimeoutMs = 1000;
inline constexpr int32_t InterruptTimeoutMs = 100;
inline constexpr uint32_t MaxChunk = 0x10000;  // most bytes one bulk write takes
inline constexpr int WriteTries = 5;
inline constexpr int ExtraPolls = 5;
inline constexpr int ExtendedReadTries = 5;

// Upper-case hex, at least two digits, no prefix.
std::string CrcHex(uint16_t value);
std::string BadCrcText(const G2::TCrcCheck& check);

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

}  // namespace G2Link
