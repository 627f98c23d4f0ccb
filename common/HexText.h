// Hex and text helpers shared by the log, the dumps and the front ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Upper-case hex of each byte, two digits a byte, nothing between them.
std::string HexBytes(const uint8_t* data, size_t count);

// One hex-dump line of 1 to 16 bytes: the offset in upper-case hex, zero-filled to at least six
// digits, " - ", the bytes as upper-case pairs each followed by a space, padded so that the
// character column starts in the same place on every line, then the characters: bytes below
// 0x20 show as '.', every other byte as itself.
std::string HexDumpLine(uint32_t offset, const uint8_t* data, size_t count);

// Latin-1 (one byte a character, as the G2 and the log keep text) to UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

// UTF-8 to Latin-1: each character that fits in one byte becomes that byte, any other character
// becomes '?'. Bytes that are not valid UTF-8 are taken as Latin-1 characters themselves.
std::string Utf8ToLatin1(std::string_view utf8);
