// The frame around every command and the two readers of a reply.
#include <algorithm>

#include "G2_LinkRules.h"
#include "G2_LogTexts.h"
#include "G2_USB.h"

using namespace G2Link;

bool TG2Message::Matches(size_t at, std::initializer_list<uint8_t> expected) const {
  for (uint8_t want : expected) {
    if (at >= Bytes.size() || Bytes[at] != want) return false;
    ++at;
  }
  return true;
}

int32_t TG2USBInterface::FrameMessage(const TByteBuffer& payload, TByteBuffer& frame) {
  return G2::BuildFrame(payload, frame) ? static_cast<int32_t>(frame.size()) : 0;
}

void TG2USBInterface::KeepReply(const TByteBuffer& bytes, int32_t count) {
  ReplyBuffer->SetPosition(0);
  ReplyBuffer->SetSize(0);
  ReplyBuffer->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  ReplyBuffer->SetPosition(0);
  ReplySize = count;
}

TG2Message TG2USBInterface::ReadEmbeddedMessage(TByteBuffer packet) {
  TG2Message reply;
  reply.Kind = TG2Message::TKind::Embedded;
  const G2::TCrcCheck check = G2::CheckEmbedded(packet.data(), packet.size());
  reply.Crc = check.Bad() ? TG2Message::TCrc::Bad : TG2Message::TCrc::Good;
  reply.Count = static_cast<int32_t>(packet.size());
  reply.Result = reply.Count;
  reply.Bytes = std::move(packet);
  KeepReply(reply.Bytes, reply.Count);
  if (check.Bad()) {
    NoteBadCrc(BadCrcText(check));
    LogError(BadCrcText(check));
  }
  return reply;
}

TG2Message TG2USBInterface::ReadExtendedMessage(const TByteBuffer& packet) {
  const uint32_t size = G2::AnnouncedSize(packet.data(), packet.size());
  TG2Message reply;
  reply.Kind = TG2Message::TKind::Extended;
  // The previous message is gone: a transfer that raises mid-read must not leave ReplySize
  // counting its bytes.
  KeepReply({}, 0);
  reply.Bytes.assign(size, 0);  // bytes that never arrive read as 0
  uint8_t* message = reply.Bytes.data();

  uint32_t arrived = 0;
  int32_t r = 0;
  for (int tries = 0; tries < ExtendedReadTries && arrived < size; ++tries) {
    r = BulkRead(BulkInEndpoint, message + arrived, size - arrived, BulkTimeoutMs);
    if (r == UsbTimeoutResult) continue;
    if (r < 0) break;
    // A device that reports more than was asked for cannot put it past the buffer.
    arrived += std::min(static_cast<uint32_t>(r), size - arrived);
  }
  reply.Count = static_cast<int32_t>(arrived);
  KeepReply(reply.Bytes, reply.Count);

  AddLog("", TLogLevel::Plain);
  AddLog(G2Text::ExtendedMessage, TLogLevel::Plain);
  DumpToLog(message, static_cast<int32_t>(size));

  if (arrived < size && (r >= 0 || r == UsbTimeoutResult)) {
    LogError(G2Text::CouldNotGetResult);
    reply.Result = -1;
    return reply;
  }
  if (arrived == 0 && size > 0) {
    reply.Result = r;
    return reply;
  }
  // An empty message is nothing to check; a size of 1 leaves no room for a CRC and is flagged
  // like a bad one.
  if (size > 0) {
    const G2::TCrcCheck check = G2::CheckExtended(message, size);
    reply.Crc = check.Bad() ? TG2Message::TCrc::Bad : TG2Message::TCrc::Good;
    if (check.Bad()) {
      NoteBadCrc(BadCrcText(check));
      LogError(BadCrcText(check));
    }
  }
  reply.Result = arrived == size ? static_cast<int32_t>(size) : r;
  return reply;
}
