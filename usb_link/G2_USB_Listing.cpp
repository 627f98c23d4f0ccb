// The patch list, page by page.
#include "G2_LinkRules.h"
#include "G2_LogTexts.h"
#include "G2_USB.h"

int32_t TG2USBInterface::ListPatches(TStrings& lines) {
  // One title for the whole listing; the pages go out without one.
  AddLog(G2Requests::Row(G2Requests::TRequest::ListPage).Title, TLogLevel::Title);
  G2Link::TListPosition position;
  int32_t r = 0;
  for (;;) {
    const TG2Message reply =
        Exchange(G2Requests::RequestBytes(
                     G2Requests::TRequest::ListPage, 0, 0,
                     {static_cast<uint8_t>(position.Mode), static_cast<uint8_t>(position.Bank),
                      static_cast<uint8_t>(position.Patch)}),
                 true);
    r = reply.Result;
    if (r <= 0) break;
    // Only an extended reply carries a page.
    if (reply.Kind != TG2Message::TKind::Extended ||
        reply.Count < static_cast<int32_t>(G2::ListEntriesIndex) + 2)
      break;
    G2Link::WalkListPage(reply.Bytes.data(), reply.Count, position, lines);
    // Two mode changes in one page can carry the counter past 2; the listing is over then too.
    if (position.Mode >= 2) break;
  }
  return r;
}
