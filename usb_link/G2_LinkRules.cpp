/*
 * Words a failed CRC check for the log and turns patch-list pages into log lines. The functions
 * keep no state of their own: WalkListPage works on the caller's counters, so the pages of one
 * list must be walked in order with the same position.
 */
#include "G2_LinkRules.h"

#include <cstdio>

#include "G2_LogTexts.h"

namespace G2Link {

std::string CrcHex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string BadCrcText(const G2::TCrcCheck& check) {
  return G2Text::BadCrcExpected + CrcHex(check.Computed) + G2Text::BadCrcActual +
         CrcHex(check.Carried);
}

void WalkListPage(const uint8_t* reply, int32_t replySize, TListPosition& position,
                  TStrings& lines) {
  const int32_t end = replySize - 2;  // the CRC is not walked
  int32_t i = static_cast<int32_t>(G2::ListEntriesIndex);
  while (i < end) {
    std::string text;
    while (i < end && text.size() < G2::MaxNameLength && reply[i] != 0)
      text += static_cast<char>(reply[i++]);
    // A text that fills MaxNameLength has no 0 consumed after it; the next byte already belongs to
    // what follows.
    if (i < end && text.size() < G2::MaxNameLength) ++i;  // the terminating 0
    // An empty text names nothing; the walk goes on with the next byte.
    if (text.empty()) continue;
    const uint8_t kind = static_cast<uint8_t>(text[0]);
    // A marker whose number is 0 ends at that very byte, so a text of length 1 means number 0: 03
    // 00 selects bank 0.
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
      default:
        lines.Add(G2Text::ListMode + std::to_string(position.Mode) + G2Text::ListBank +
                  std::to_string(position.Bank) + G2Text::ListPatch +
                  std::to_string(position.Patch) + " " + text);
        ++position.Patch;
        ++i;
        break;
    }
  }
}

}  // namespace G2Link
