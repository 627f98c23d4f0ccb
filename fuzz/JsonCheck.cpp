#include "JsonCheck.h"

#include <cstdint>

namespace VelornFuzz {

namespace {

class TJsonChecker {
 public:
  explicit TJsonChecker(std::string_view text) : Text(text) {}

  bool Document() {
    SkipSpace();
    if (!Value(0)) return false;
    SkipSpace();
    return Pos == Text.size();
  }

 private:
  static constexpr int MaxDepth = 200;

  bool AtEnd() const { return Pos >= Text.size(); }
  unsigned char Peek() const { return static_cast<unsigned char>(Text[Pos]); }
  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\n' || Peek() == '\r' || Peek() == '\t')) ++Pos;
  }
  bool Literal(std::string_view word) {
    if (Text.substr(Pos, word.size()) != word) return false;
    Pos += word.size();
    return true;
  }

  bool Value(int depth) {
    if (AtEnd() || depth > MaxDepth) return false;
    switch (Peek()) {
      case '{':
        return Object(depth);
      case '[':
        return Array(depth);
      case '"':
        return String();
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Number();
    }
  }

  bool Object(int depth) {
    ++Pos;
    SkipSpace();
    if (!AtEnd() && Peek() == '}') return ++Pos, true;
    for (;;) {
      SkipSpace();
      if (AtEnd() || Peek() != '"' || !String()) return false;
      SkipSpace();
      if (AtEnd() || Peek() != ':') return false;
      ++Pos;
      SkipSpace();
      if (!Value(depth + 1)) return false;
      SkipSpace();
      if (AtEnd()) return false;
      if (Peek() == '}') return ++Pos, true;
      if (Peek() != ',') return false;
      ++Pos;
    }
  }

  bool Array(int depth) {
    ++Pos;
    SkipSpace();
    if (!AtEnd() && Peek() == ']') return ++Pos, true;
    for (;;) {
      SkipSpace();
      if (!Value(depth + 1)) return false;
      SkipSpace();
      if (AtEnd()) return false;
      if (Peek() == ']') return ++Pos, true;
      if (Peek() != ',') return false;
      ++Pos;
    }
  }

  static bool IsHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  bool String() {
    ++Pos;
    while (!AtEnd()) {
      const unsigned char c = Peek();
      if (c == '"') return ++Pos, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        ++Pos;
        if (AtEnd()) return false;
        const unsigned char e = Peek();
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i)
            if (Pos + i >= Text.size() || !IsHex(static_cast<unsigned char>(Text[Pos + i])))
              return false;
          Pos += 5;
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                   e == 'r' || e == 't') {
          ++Pos;
        } else {
          return false;
        }
      } else if (c < 0x80) {
        ++Pos;
      } else if (!Utf8Sequence()) {
        return false;
      }
    }
    return false;
  }

  // One multi-byte UTF-8 character: no overlong forms, no surrogates, nothing above U+10FFFF.
  bool Utf8Sequence() {
    const unsigned char c = Peek();
    int more = 0;
    uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    for (int i = 1; i <= more; ++i) {
      if (Pos + i >= Text.size()) return false;
      const unsigned char t = static_cast<unsigned char>(Text[Pos + i]);
      if ((t & 0xC0) != 0x80) return false;
      code = code << 6 | (t & 0x3F);
    }
    if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    Pos += static_cast<size_t>(more) + 1;
    return true;
  }

  bool Digits() {
    const size_t start = Pos;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++Pos;
    return Pos > start;
  }

  bool Number() {
    if (!AtEnd() && Peek() == '-') ++Pos;
    if (AtEnd()) return false;
    if (Peek() == '0') {
      ++Pos;
    } else if (!Digits()) {
      return false;
    }
    if (!AtEnd() && Peek() == '.') {
      ++Pos;
      if (!Digits()) return false;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++Pos;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++Pos;
      if (!Digits()) return false;
    }
    return true;
  }

  std::string_view Text;
  size_t Pos = 0;
};

}  // namespace

bool IsWellFormedJson(std::string_view text) { return TJsonChecker(text).Document(); }

}  // namespace VelornFuzz
