// The request/reply exchange.
#include <algorithm>

#include "G2_LinkRules.h"
#include "G2_LogTexts.h"
#include "G2_USB.h"

using namespace G2Link;

// Frames a payload, writes it to the bulk-out endpoint in chunks and, when asked, polls for the
// reply. SendCommand keeps just the Result of Exchange, which turns down a closed device and an
// empty or oversized payload before anything is sent. A reply starts with an interrupt packet,
// whose kind decides whether the message lies inside it or has to be fetched by bulk reads.
// ReceiveMessage wraps ReadMessage so that the message also reaches the running outcome.
int32_t TG2USBInterface::SendCommand(const TByteBuffer& payload, bool waitForReply) {
  return Exchange(payload, waitForReply).Result;
}

TG2Message TG2USBInterface::Exchange(const TByteBuffer& payload, bool waitForReply) {
  TG2Message reply;
  if (DeviceHandle == nullptr) {
    LogError(G2Text::UsbNotActive);
    return reply;
  }
  // Must precede the length check, which reads payload[0].
  if (payload.empty()) {
    LogError(G2Text::MessageEmpty);
    return reply;
  }
  // The frame's length field would wrap: the G2 would take the frame for a shorter one.
  if (payload.size() > MaxPayloadLength(payload[0])) {
    LogError(G2Text::MessageTooLong + std::to_string(payload.size()) + G2Text::MessageTooLongBytes +
             std::to_string(MaxPayloadLength(payload[0])) + G2Text::MessageTooLongEnd);
    return reply;
  }

  TByteBuffer frame;
  const int32_t length = FrameMessage(payload, frame);
  if (length <= 0) return reply;

  int32_t sent = 0;
  int tries = WriteTries;
  int32_t r = 0;
  // Tries are spent on time-outs and empty writes alone, so partial progress costs none. Any other
  // negative code ends the loop.
  while (sent < length && (r >= 0 || r == UsbTimeoutResult) && tries > 0) {
    // Worked out afresh from sent, so a partly taken chunk resumes at its first untaken byte:
    // after 60 of 100 bytes, the next write starts at offset 60 with at most 40.
    const uint32_t chunk = std::min(static_cast<uint32_t>(length - sent), MaxChunk);
    AddLog("", TLogLevel::Plain);
    AddLog(G2Text::SendMessage, TLogLevel::Plain);
    DumpToLog(frame.data() + sent, static_cast<int32_t>(chunk));
    r = BulkWrite(BulkOutEndpoint, frame.data() + sent, chunk, BulkTimeoutMs);
    if (r > 0)
      sent += std::min(r, length - sent);
    else if (r == UsbTimeoutResult || r == 0)
      --tries;  // a write that keeps taking nothing must not loop for ever
  }
  // When no reply is awaited, the caller gets the result of the last write, not the total sent.
  reply.Result = r;

  // The high nibble of the first payload byte is the command's kind. One kind is never answered,
  // and waiting for it would just run through the time-outs.
  if (waitForReply && payload[0] >> 4 != G2::KindNoReply) {
    reply = ReceiveMessage();
    for (int repeats = 0; reply.Result == UsbTimeoutResult && repeats < ExtraPolls; ++repeats)
      reply = ReceiveMessage();
  }
  return reply;
}

TG2Message TG2USBInterface::ReceiveMessage() {
  TG2Message reply = ReadMessage();
  NoteMessage(reply);
  return reply;
}

TG2Message TG2USBInterface::ReadMessage() {
  TByteBuffer packet(G2::InterruptPacketSize, 0);
  TG2Message reply;
  reply.Result = InterruptRead(InterruptInEndpoint, packet.data(),
                               static_cast<uint32_t>(packet.size()), InterruptTimeoutMs);
  // Returns before any logging, so empty polls leave no dump.
  if (reply.Result <= 0) return reply;
  AddLog("", TLogLevel::Plain);
  AddLog(G2Text::InterruptMessage, TLogLevel::Plain);
  DumpToLog(packet.data(), static_cast<int32_t>(packet.size()));
  switch (G2::KindOfPacket(packet.data(), packet.size())) {
    case G2::TPacketKind::Extended:
      return ReadExtendedMessage(packet);
    case G2::TPacketKind::Embedded:
      return ReadEmbeddedMessage(std::move(packet));
    case G2::TPacketKind::Neither:
      break;
  }
  // Result stays positive here, so callers must look at Kind as well. KeepReply is not called, and
  // ReplyBuffer still holds the earlier message.
  reply.Kind = TG2Message::TKind::Neither;
  reply.Bytes = std::move(packet);
  return reply;
}
