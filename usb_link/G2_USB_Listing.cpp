// The patch list, page by page.
#include <algorithm>

#include "G2_Protocol.h"
#include "G2_USB.h"

int32_t TG2USBInterface::ListPatches(TStrings& lines) {
  AddLog("List", 1);
  G2Protocol::TListPosition position;
  int32_t r = 0;
  for (;;) {
    r = SendCommand({0x0C, 0x41, 0x14, static_cast<uint8_t>(position.Mode),
                     static_cast<uint8_t>(position.Bank), static_cast<uint8_t>(position.Patch)},
                    true);
    if (r <= 0) break;
    const int32_t size = static_cast<int32_t>(std::min<int64_t>(ReplySize, ReplyBuffer->GetSize()));
    if (size < 14) break;
    const uint8_t* reply = ReplyBuffer->Memory();
    if ((reply[0] & 0x0F) == 2) break;  // an embedded reply carries no page
    G2Protocol::WalkListPage(reply, size, position, lines);
    // Two mode changes in one page can carry the counter past 2; the listing is over then too.
    if (position.Mode >= 2) break;
  }
  return r;
}
