// What the tests and the fuzzers check of a link and its users have no need of: the last reply as
// the exchange kept it.
#pragma once

#include "G2_USB.h"

struct TG2USBProbe {
  static const TMemoryStream& ReplyBuffer(const TG2USBInterface& link) { return *link.ReplyBuffer; }
  static int32_t ReplySize(const TG2USBInterface& link) { return link.ReplySize; }
  // Stands for a reply of that size left by an earlier exchange.
  static void SetReplySize(TG2USBInterface& link, int32_t size) { link.ReplySize = size; }
};
