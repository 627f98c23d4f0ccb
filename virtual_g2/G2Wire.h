// The virtual G2's side of the wire format, pure: taking command frames apart and putting reply
// messages into their two forms.
#pragma once

#include <cstdint>

#include "Stream.h"

namespace G2Wire {

enum class TFrameResult {
  Incomplete,  // more bytes are needed
  Frame,       // one well-formed frame was taken; payload holds it
  Bad,         // bytes were set aside: a length that cannot be, a CRC that does not match
};

// Looks at the start of input. On Frame or Bad, consumed tells how many bytes to drop. payload
// gets the command as it went out: 0x80 and what follows, or the bytes after the leading 0x01.
TFrameResult TakeFrame(const TByteBuffer& input, TByteBuffer& payload, size_t& consumed);

// The 16-byte interrupt packet that carries message (at most 13 bytes) with its CRC.
TByteBuffer EmbeddedPacket(const TByteBuffer& message, bool badCrc = false);
// The 16-byte interrupt packet that announces an extended message of size bytes.
TByteBuffer Announcement(uint16_t size);
// message followed by its CRC, as read from bulk-in.
TByteBuffer ExtendedMessage(const TByteBuffer& message, bool badCrc = false);
// An interrupt packet of neither kind (low nibble 0).
TByteBuffer NeitherKindPacket();

inline constexpr size_t MaxEmbeddedMessage = 13;

}  // namespace G2Wire
