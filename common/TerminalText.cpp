#include "TerminalText.h"

#include "HexText.h"

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8Length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  size_t n = 0;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4;
  else
    return 0;
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8 either.
  const unsigned char second = byte(i + 1);
  if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
      (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F))
    return 0;
  return n;
}

}  // namespace

std::string EchoText(std::string_view text, size_t maxCharacters) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string echo;
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++characters) {
    if (characters == maxCharacters) return echo + "...";
    const size_t n = Utf8Length(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    // C0, DEL and the C1 controls (U+0080 to U+009F) may be acted on by a terminal; bytes that
    // are no UTF-8 are shown by value too.
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F)) || c1) {
      const unsigned char value = c1 ? static_cast<unsigned char>(text[i + 1]) : c;
      echo += c1 ? "\\u00" : "\\x";
      echo += Hex[value >> 4];
      echo += Hex[value & 15];
      i += c1 ? 2 : 1;
      continue;
    }
    echo.append(text.substr(i, n));
    i += n;
  }
  return echo;
}

std::string TerminalText(std::string_view text) { return EchoText(text, std::string_view::npos); }

std::string TerminalName(std::string_view latin1) { return TerminalText(Latin1ToUtf8(latin1)); }

std::string ShownLogLine(std::string_view latin1) {
  std::string shown(latin1);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) c = '.';
  }
  return shown;
}
