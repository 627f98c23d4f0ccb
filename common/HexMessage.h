// Turns a typed message line into payload bytes: hexadecimal digits are taken in pairs in the
// order they come, every other character is skipped without breaking a pair, and an unpaired
// last digit is dropped. The window's Send Msg line and velorn-cli's "send" share it.
#pragma once

#include <string_view>

#include "Stream.h"

inline TByteBuffer ParseHexMessage(std::string_view text) {
  TByteBuffer payload;
  int high = -1;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = digit;
    } else {
      payload.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  return payload;
}
