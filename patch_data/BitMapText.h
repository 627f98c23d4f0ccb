// The bit map as text: an aligned table for people and JSON for tools.
#pragma once

#include <string>

#include "BitMap.h"

// "0x4A/1": the chunk's id and location; "0x21" without a location; "-" outside any chunk.
std::string ChunkLabel(const TBitMap& Map, int32_t Chunk);
// "12.3": byte 12, bit 3 counted from the byte's highest.
std::string BytePosition(uint32_t Bit);

// One line a field, columns aligned: path, chunk, byte.bit in the body and in the chunk, width,
// bits, value. A failed decode ends with a line naming the failure and where it stood.
std::string BitMapTable(const TBitMap& Map);

// {"Size": body bytes, "Chunks": [...], "Fields": [...], "Failure": null or {...}}.
std::string BitMapJson(const TBitMap& Map);

// "decoding stopped at 12.3 (ModuleList[0].Modules[2].Value4): <message>"; empty when the
// decode did not fail.
std::string BitMapFailureText(const TBitMap& Map);
