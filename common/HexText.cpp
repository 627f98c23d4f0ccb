/*
 * Formats bytes as hex and converts text between Latin-1 and UTF-8, through independent functions
 * that share only the digit table. Decoding accepts malformed input and always moves forward by at
 * least one byte.
 */
#include "HexText.h"

namespace {
constexpr char Digits[] = "0123456789ABCDEF";
}

std::string HexBytes(const uint8_t* data, size_t count) {
  std::string text;
  text.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    text += Digits[data[i] >> 4];
    text += Digits[data[i] & 0x0F];
  }
  return text;
}

std::string HexDumpLine(uint32_t offset, const uint8_t* data, size_t count) {
  std::string line;
  line.reserve(9 + 49 + count);
  // Widens only when needed: 0x1234567 takes seven digits, 0x10 gives 000010.
  int digits = 6;
  while (digits < 8 && (offset >> (4 * digits)) != 0) ++digits;
  for (int d = digits - 1; d >= 0; --d) line += Digits[(offset >> (4 * d)) & 0x0F];
  line += " - ";
  const size_t hexStart = line.size();
  for (size_t i = 0; i < count; ++i) {
    line += Digits[data[i] >> 4];
    line += Digits[data[i] & 0x0F];
    line += ' ';
  }
  // Sixteen bytes fill 48 columns, plus one space as a gap. More than 16 would be cut here.
  line.resize(hexStart + 49, ' ');
  for (size_t i = 0; i < count; ++i) line += data[i] < 0x20 ? '.' : static_cast<char>(data[i]);
  return line;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    int length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // Also rejects a sequence cut off by the end of the text, so the loop below stays in bounds.
    bool valid = length > 0 && i + length <= utf8.size();
    uint32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms are not valid UTF-8 either.
    static constexpr uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C1 81 decodes to 0x41, below 0x80, so it is refused.
    if (valid && length > 1 && code < Smallest[length]) valid = false;
    if (!valid) {
      out += static_cast<char>(c);
      // Only one byte is consumed; the next is tried as a fresh start.
      ++i;
      continue;
    }
    out += code <= 0xFF ? static_cast<char>(code) : '?';
    i += length;
  }
  return out;
}
