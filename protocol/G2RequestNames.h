// Names of the G2's requests as the log titles them ("Init", "Get patch version, slot 0", ...),
// recognised from a payload as it travels inside a frame. Readers of recorded traffic (the
// capture summary, the replay report) name requests this way; the Wireshark dissector names
// them from the same table. The messages that log no title of their own (live edits, the list
// pages after the first) are named after their operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "G2RequestTable.h"

namespace G2Requests {

// The name of a message whose payload (first byte as on the wire or before framing) is given;
// "Other message" for bytes the console never sends.
inline std::string RequestName(const uint8_t* payload, size_t size) {
  const TRequestRow* row = MatchRequest(payload, size);
  return row ? TitleOf(*row, payload) : "Other message";
}

}  // namespace G2Requests
