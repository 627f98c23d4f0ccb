// The log: lines set out by level, and the hex dump of transferred bytes.
#include <algorithm>

#include "G2_LogTexts.h"
#include "G2_USB.h"
#include "HexText.h"

// Adds text lines and hex dumps to LogLines and does nothing while no list is set, so the other
// methods can log without asking first.
void TG2USBInterface::AddLog(const std::string& text, TLogLevel level) {
  if (LogLines == nullptr) return;
  switch (level) {
    case TLogLevel::Plain:
      LogLines->Add(text);
      break;
    case TLogLevel::Title:
      LogLines->Add("");
      LogLines->Add(std::string(text.size(), '='));
      LogLines->Add(text);
      break;
    case TLogLevel::Error:
      LogLines->Add(G2Text::ErrorPrefix + text);
      break;
    case TLogLevel::Detail:
      LogLines->Add(G2Text::DetailIndent + text);
      break;
  }
}

void TG2USBInterface::DumpToLog(const uint8_t* data, int32_t length) {
  if (LogLines == nullptr || length <= 0 || data == nullptr) return;
  for (int32_t offset = 0; offset < length; offset += 16) {
    // The last line takes what is left: 39 bytes give lines of 16, 16 and 7 at offsets 0, 16 and
    // 32.
    const size_t count = static_cast<size_t>(std::min(16, length - offset));
    LogLines->Add(HexDumpLine(static_cast<uint32_t>(offset), data + offset, count));
  }
}
