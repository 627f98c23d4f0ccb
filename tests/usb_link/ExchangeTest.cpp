// SendCommand and ReceiveMessage as scripted chats: bytes out, then a reply, an error or silence.
#include "G2_USB_Probe.h"
#include "HexText.h"
#include "LinkFixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The dump line of a frame that fits one line.
std::string FrameDump(const TByteBuffer& frame) {
  return HexDumpLine(0, frame.data(), frame.size());
}

}  // namespace

// Both kinds of message are tried, one that would await a reply and one that would not; each gives
// 0 and one error line.
TEST_F(LinkTest, ClosedDeviceLogsOneLineAndSendsNothing) {
  Fake.AddG2();
  MakeLink();
  Fake.Calls.clear();
  EXPECT_EQ(Link->SendCommand({0x80}, true), 0);
  EXPECT_EQ(Link->SendCommand({0x38, 0x01, 0x40}, true), 0);
  EXPECT_THAT(Log.Lines, ElementsAre("ERROR : USB not active.", "ERROR : USB not active."));
  EXPECT_TRUE(Fake.Calls.empty());
}

TEST_F(LinkTest, InitWithAnEmbeddedReply) {
  OpenG2();
  const TByteBuffer packet = G2::EmbeddedPacket({0x01, 0x80, 0x00});
  Fake.QueueInterrupt(packet);
  // The result is the size of the reply packet, 16, not the 5 bytes written.
  EXPECT_EQ(Link->SendCommand({0x80}, true), 16);
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 16);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*Link).Buffer(), packet);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*Link).GetPosition(), 0);
  ASSERT_EQ(Fake.Writes.size(), 1u);
  // The length 00 05 counts the whole frame: two length bytes, the command byte 80 and two CRC
  // bytes.
  EXPECT_EQ(Fake.Writes[0], (TByteBuffer{0x00, 0x05, 0x80, 0x91, 0x88}));
  // Calls 0 to 2 are claim, write and release; calls 3 to 5 are the same around the first poll, so
  // the poll is at index 4.
  EXPECT_EQ(Fake.Calls[1].Endpoint, 0x03);
  EXPECT_EQ(Fake.Calls[1].Timeout, 1000);
  EXPECT_EQ(Fake.Calls[4].Name, "usb_interrupt_read");
  EXPECT_EQ(Fake.Calls[4].Endpoint, 0x81);
  EXPECT_EQ(Fake.Calls[4].Size, 16);
  EXPECT_EQ(Fake.Calls[4].Timeout, 100);
  EXPECT_THAT(Log.Lines, ElementsAre("", "Send message", FrameDump(Fake.Writes[0]), "",
                                     "Interrupt message", FrameDump(packet)));
}

// The kind is the high nibble of the first byte, 3 for 0x38. Its 8 payload bytes become 13 on the
// wire: two for the length, one lead byte and two for the CRC are added. The 0x80 message goes
// without the lead byte, so 1 byte becomes 5.
TEST_F(LinkTest, KindThreeIsWrittenWithoutAwaitingAReply) {
  OpenG2();
  TG2USBProbe::SetReplySize(*Link, 7);  // the previous reply stays
  EXPECT_EQ(Link->SendCommand({0x38, 0x05, 0x40, 0x02, 0x02, 0x00, 0x64, 0x02}, true), 13);
  EXPECT_EQ(Fake.CountCalls("usb_interrupt_read"), 0);
  EXPECT_EQ(CountLines("Send message"), 1);
  EXPECT_EQ(CountLines("Interrupt message"), 0);
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 7);
  // Without waitForReply no kind is polled either.
  EXPECT_EQ(Link->SendCommand({0x80}, false), 5);
  EXPECT_EQ(Fake.CountCalls("usb_interrupt_read"), 0);
}

// With nothing queued each poll times out after at most 100 ms, and after six of them the time-out
// code is the result. Polls leave no trace in the log, so just the blank line, title and dump of
// the sent message remain.
TEST_F(LinkTest, SilenceEndsAfterSixPolls) {
  OpenG2();
  EXPECT_EQ(Link->SendCommand({0x0C, 0x41, 0x02}, true), UsbTimeoutResult);
  EXPECT_EQ(Fake.CountCalls("usb_interrupt_read"), 6);
  EXPECT_EQ(Log.Lines.size(), 3u);  // only the "Send message" block
}

// Five time-outs use up all polls but one, and the sixth brings the reply. One poll fewer would
// turn this into a time-out.
TEST_F(LinkTest, AReplyOnTheLastPollStillCounts) {
  OpenG2();
  for (int i = 0; i < 5; ++i) Fake.QueueInterruptResult(UsbTimeoutResult);
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01}));
  EXPECT_EQ(Link->SendCommand({0x0C, 0x41, 0x02}, true), 16);
  EXPECT_EQ(Fake.CountCalls("usb_interrupt_read"), 6);
}

// Only a time-out is worth another poll; -19 is returned after the first one.
TEST_F(LinkTest, AnyOtherPollErrorEndsThePollingAtOnce) {
  OpenG2();
  Fake.QueueInterruptResult(-19);
  EXPECT_EQ(Link->SendCommand({0x0C, 0x41, 0x02}, true), -19);
  EXPECT_EQ(Fake.CountCalls("usb_interrupt_read"), 1);
}

// Two scripted time-outs are followed by a write that succeeds, so the whole frame goes out three
// times. Each try logs its own dump, while the error line appears just for the two that failed.
TEST_F(LinkTest, WriteTimeOutsAreRetriedWithTheSameDump) {
  OpenG2();
  Fake.WriteResults = {UsbTimeoutResult, UsbTimeoutResult};
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01}));
  EXPECT_EQ(Link->SendCommand({0x80}, true), 16);
  ASSERT_EQ(Fake.Writes.size(), 3u);
  EXPECT_EQ(Fake.Writes[0], Fake.Writes[2]);
  EXPECT_EQ(CountLines("Send message"), 3);
  EXPECT_EQ(CountLines(FrameDump(Fake.Writes[0])), 3);
  EXPECT_EQ(CountLines("ERROR : " + Fake.ErrorText), 2);
}

// One more time-out is scripted than there are tries, which shows that writing stops at five. The
// six polls still follow, and the result comes from them.
TEST_F(LinkTest, FiveWriteTimeOutsEndTheWritingButTheReplyIsAwaited) {
  OpenG2();
  Fake.WriteResults = {-110, -110, -110, -110, -110, -110};
  EXPECT_EQ(Link->SendCommand({0x80}, true), UsbTimeoutResult);
  EXPECT_EQ(Fake.CountCalls("usb_bulk_write"), 5);
  EXPECT_EQ(Fake.CountCalls("usb_interrupt_read"), 6);
  // Kind 3: the last write's result comes back.
  Fake.Calls.clear();
  // Replaces the result left over from above, so again each of the five tries times out.
  Fake.WriteResults = {-110, -110, -110, -110, -110};
  EXPECT_EQ(Link->SendCommand({0x38, 0x00, 0x40}, true), UsbTimeoutResult);
  EXPECT_EQ(Fake.CountCalls("usb_bulk_write"), 5);
}

// The frame has 9 bytes. The first write takes 3 and leaves 6, the second takes 2 and leaves 4,
// and the third sends those 4, which begin at offset 5 of the frame.
TEST_F(LinkTest, ShortWritesCarryOnWhereTheyStopped) {
  OpenG2();
  Fake.WriteResults = {3, 2};
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01}));
  const TByteBuffer payload{0x0C, 0x41, 0x35, 0x00};
  EXPECT_EQ(Link->SendCommand(payload, true), 16);
  ASSERT_EQ(Fake.Writes.size(), 3u);
  ASSERT_EQ(Fake.Writes[0].size(), 9u);
  EXPECT_EQ(Fake.Writes[1].size(), 6u);
  EXPECT_EQ(Fake.Writes[2].size(), 4u);
  EXPECT_EQ(TByteBuffer(Fake.Writes[0].begin() + 5, Fake.Writes[0].end()), Fake.Writes[2]);
  // Each chunk's dump counts its offsets from the chunk's own start.
  EXPECT_EQ(CountLines(FrameDump(Fake.Writes[1])), 1);
  // Every write logs three lines, so index 8 is the dump line of the third write.
  EXPECT_EQ(Log.Lines[8].substr(0, 9), "000000 - ");
  EXPECT_EQ(CountLines("Send message"), 3);
}

// The failed write is not tried again, but the reply is awaited all the same, and its size hides
// the -5 from the caller; the log line is the only sign of it.
TEST_F(LinkTest, OtherWriteErrorsEndTheWritingAtOnce) {
  OpenG2();
  Fake.WriteResults = {-5};
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01}));
  EXPECT_EQ(Link->SendCommand({0x80}, true), 16);
  EXPECT_EQ(Fake.CountCalls("usb_bulk_write"), 1);
  EXPECT_EQ(CountLines("ERROR : " + Fake.ErrorText), 1);
}

// A write that takes 0 bytes is no error and makes no progress, so without a limit on the tries
// the loop would not end. After five the last result, 0, is returned.
TEST_F(LinkTest, WritesThatKeepTakingNothingUseUpTheTries) {
  OpenG2();
  Fake.WriteResults = {0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Link->SendCommand({0x38, 0x00, 0x40}, true), 0);
  EXPECT_EQ(Fake.CountCalls("usb_bulk_write"), 5);
  // A 0-byte write followed by a full one still gets through.
  Fake.Calls.clear();
  // After the one scripted 0 the next write takes the whole frame of 8 bytes.
  Fake.WriteResults = {0};
  EXPECT_EQ(Link->SendCommand({0x38, 0x00, 0x40}, true), 8);
  EXPECT_EQ(Fake.CountCalls("usb_bulk_write"), 2);
}

// The length field has 16 bits and counts the entire frame, so 65535 is the limit. Length, lead
// byte and CRC take 5 bytes, leaving 65530 for the payload; the 0x80 message has no lead byte and
// may have 65531.
TEST_F(LinkTest, PayloadsTooLongForTheLengthFieldAreRefused) {
  OpenG2();
  EXPECT_EQ(Link->SendCommand(TByteBuffer(70000, 0x28), true), 0);
  TByteBuffer init(65532, 0);
  init[0] = 0x80;
  EXPECT_EQ(Link->SendCommand(init, true), 0);
  EXPECT_THAT(
      Log.Lines,
      ElementsAre("ERROR : Message too long: 70000 bytes, at most 65530 fit in one frame.",
                  "ERROR : Message too long: 65532 bytes, at most 65531 fit in one frame."));
  EXPECT_TRUE(Fake.Calls.empty());
  // The largest that fits goes out whole.
  Log.Lines.clear();
  EXPECT_EQ(Link->SendCommand(TByteBuffer(65530, 0x38), true), 0xFFFF);
  ASSERT_EQ(Fake.Writes.size(), 1u);
  EXPECT_EQ(FrameContent(Fake.Writes[0]).size(), 65531u);
  // 65535 bytes at 16 to a line make 4096 dump lines, the last one short by a byte; the blank line
  // and the title come on top.
  EXPECT_EQ(Log.Lines.size(), 2u + 4096u);
}

// An empty payload has no first byte to take the kind from, so it is refused before any USB call.
TEST_F(LinkTest, AnEmptyPayloadIsRefused) {
  OpenG2();
  EXPECT_EQ(Link->SendCommand({}, true), 0);
  EXPECT_THAT(Log.Lines, ElementsAre("ERROR : Message is empty: nothing to send."));
  EXPECT_TRUE(Fake.Calls.empty());
}

// The low nibble of the first byte tells what a packet is, and 0 is neither embedded nor extended.
// The result is still the 8 bytes read, but ReplyBuffer and the reply size keep describing the
// earlier packet.
TEST_F(LinkTest, APacketOfNeitherKindLeavesThePreviousReply) {
  OpenG2();
  const TByteBuffer first = G2::EmbeddedPacket({0x01, 0x0C, 0x41});
  Fake.QueueInterrupt(first);
  ASSERT_EQ(Link->ReceiveMessage().Result, 16);
  Fake.QueueInterrupt({0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});  // low nibble 0, 8 bytes
  Log.Lines.clear();
  EXPECT_EQ(Link->SendCommand({0x80}, true), 8);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*Link).Buffer(), first);
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 16);
  // The packet's dump shows 16 bytes, those not delivered as 00.
  const TByteBuffer shown{0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Log.Lines.back(), HexDumpLine(0, shown.data(), 16));
}

TEST_F(LinkTest, ARequestReadsItsOwnReplyNotThePreviousOne) {
  OpenG2();
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0C, 0x41, 0x36, 0x00, 0x09}));
  uint8_t version = 0;
  ASSERT_EQ(Link->GetPatchVersion(0, version), 16);
  ASSERT_EQ(version, 9);
  // A packet of neither kind carries no version: the one still in ReplyBuffer is not taken.
  TByteBuffer neither(16, 0);
  neither[0] = 0x30;
  Fake.QueueInterrupt(neither);
  // Reset so that a 9 taken from the old reply would be noticed below.
  version = 0;
  EXPECT_EQ(Link->GetPatchVersion(0, version), 16);
  EXPECT_EQ(version, 0);
  // Byte 0 is the packet's header, so the version, sixth in the content, is at index 6. The old
  // reply is still there, though the request did not use it.
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*Link).Memory()[6], 0x09);
}

TEST_F(LinkTest, EmbeddedReplyWithABadCrcIsLoggedAndKept) {
  OpenG2();
  TByteBuffer packet = G2::EmbeddedPacket({0x01, 0x0C, 0x41});
  // The header and three content bytes come first, so the CRC is at indexes 4 and 5, high byte
  // first.
  const uint16_t good = static_cast<uint16_t>(packet[4] << 8 | packet[5]);
  packet[5] ^= 0xFF;
  Fake.QueueInterrupt(packet);
  // A wrong CRC does not change the result: a caller that looks at Result alone takes the packet
  // as received.
  EXPECT_EQ(Link->ReceiveMessage().Result, 16);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*Link).Buffer(), packet);
  EXPECT_EQ(Log.Lines.back(), "ERROR : Bad crc exp: " + G2Link::CrcHex(good) +
                                  " act: " + G2Link::CrcHex(packet[4] << 8 | packet[5]));
}

// The high nibble gives the length, here 0 or 1, which is less than the two bytes of a CRC. The
// expected value is then reported as 00, and the actual one is what the length covers: nothing for
// 0x02, the byte 3C for 0x12.
TEST_F(LinkTest, EmbeddedHeaderWithoutRoomForACrc) {
  OpenG2();
  for (uint8_t header : {0x02, 0x12}) {
    TByteBuffer packet(16, 0);
    packet[0] = header;
    packet[1] = 0x3C;
    Fake.QueueInterrupt(packet);
    Log.Lines.clear();
    EXPECT_EQ(Link->ReceiveMessage().Result, 16);
    EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 16);
    EXPECT_EQ(Log.Lines.back(), header == 0x02 ? "ERROR : Bad crc exp: 00 act: 00"
                                               : "ERROR : Bad crc exp: 00 act: 3C");
  }
}

// ---- Extended messages ----

TEST_F(LinkTest, ExtendedMessageSplitOverSeveralReads) {
  OpenG2();
  TByteBuffer message;
  for (int i = 0; i < 40; ++i) message.push_back(static_cast<uint8_t>(i));
  const TByteBuffer bytes = G2::ExtendedMessage(message);
  // 40 message bytes and 2 of CRC.
  Fake.QueueInterrupt(G2::Announcement(42));
  Fake.QueueBulk(TByteBuffer(bytes.begin(), bytes.begin() + 10));
  Fake.QueueBulkResult(UsbTimeoutResult);
  Fake.QueueBulk(TByteBuffer(bytes.begin() + 10, bytes.end()));
  EXPECT_EQ(Link->SendCommand({0x0C, 0x41, 0x02}, true), 42);
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 42);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*Link).Buffer(), bytes);
  // Each read asks for what is still missing.
  std::vector<int> asked;
  for (const auto& call : Fake.Calls)
    if (call.Name == "usb_bulk_read") {
      asked.push_back(call.Size);
      EXPECT_EQ(call.Endpoint, 0x82);
      EXPECT_EQ(call.Timeout, 1000);
    }
  // The first read brings 10 of 42 bytes. The time-out brings none, so 32 are asked for twice.
  EXPECT_THAT(asked, ElementsAre(42, 32, 32));
  const auto at = std::find(Log.Lines.begin(), Log.Lines.end(), "Extended message");
  ASSERT_NE(at, Log.Lines.end());
  EXPECT_EQ(*(at - 1), "");
  // 42 bytes fill two dump lines of 16 and part of a third.
  EXPECT_EQ(Log.Lines.end() - at, 1 + 3);  // three dump lines, nothing after: the CRC matched
}

// Time-outs count towards the limit of five reads, but a message completed by the fifth one is a
// success.
TEST_F(LinkTest, ExtendedMessageCompleteOnTheFifthRead) {
  OpenG2();
  const TByteBuffer bytes = G2::ExtendedMessage({0x01, 0x02, 0x03});
  Fake.QueueInterrupt(G2::Announcement(5));
  for (int i = 0; i < 4; ++i) Fake.QueueBulkResult(UsbTimeoutResult);
  Fake.QueueBulk(bytes);
  EXPECT_EQ(Link->ReceiveMessage().Result, 5);
  EXPECT_EQ(CountLines("ERROR : Could not get result."), 0);
}

// Just 3 of the 20 announced bytes arrive within five reads, so the result is -1. The buffer keeps
// the announced size of 20, which means that the reply size, 3, is what tells how many of its
// bytes are real.
TEST_F(LinkTest, ExtendedMessageIncompleteAfterFiveReads) {
  OpenG2();
  Fake.QueueInterrupt(G2::Announcement(20));
  for (int i = 0; i < 4; ++i) Fake.QueueBulkResult(UsbTimeoutResult);
  Fake.QueueBulk({0x01, 0x02, 0x03});
  EXPECT_EQ(Link->ReceiveMessage().Result, -1);
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 3);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*Link).GetSize(), 20);
  EXPECT_EQ(Log.Lines.back(), "ERROR : Could not get result.");
  EXPECT_EQ(Fake.CountCalls("usb_bulk_read"), 5);

  Fake.Calls.clear();
  Fake.QueueInterrupt(G2::Announcement(20));
  // Five time-outs also give -1, not the time-out code, unlike silence on the interrupt endpoint.
  EXPECT_EQ(Link->ReceiveMessage().Result, -1);  // five time-outs
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 0);
  EXPECT_EQ(Fake.CountCalls("usb_bulk_read"), 5);
}

// An error other than a time-out stops the reading at once and becomes the result, whether or not
// some bytes came first.
TEST_F(LinkTest, ExtendedMessageEndedByAnError) {
  OpenG2();
  // Nothing arrived: the error is the result, no CRC line.
  Fake.QueueInterrupt(G2::Announcement(8));
  Fake.QueueBulkResult(-32);
  EXPECT_EQ(Link->ReceiveMessage().Result, -32);
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 0);
  EXPECT_EQ(Fake.CountCalls("usb_bulk_read"), 1);
  // The last line is the dump of the announcement, so no CRC error followed it.
  EXPECT_EQ(Log.Lines.back().substr(0, 6), "000000");
  // Part of it arrived: the CRC is checked, then the error is the result.
  Fake.QueueInterrupt(G2::Announcement(8));
  Fake.QueueBulk({0x01, 0x02});
  Fake.QueueBulkResult(-32);
  EXPECT_EQ(Link->ReceiveMessage().Result, -32);
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 2);
  // The two bytes that came are checked as they are, so an incomplete message logs a CRC error
  // too.
  EXPECT_EQ(Log.Lines.back().substr(0, 21), "ERROR : Bad crc exp: ");
}

TEST_F(LinkTest, ExtendedMessageWithABadCrcIsKept) {
  OpenG2();
  TByteBuffer bytes = G2::ExtendedMessage({0x01, 0x0C, 0x05, 0x00});
  // Changes the lowest bit of the CRC's low byte, leaving the message itself intact.
  bytes.back() ^= 0x01;
  Fake.QueueInterrupt(G2::Announcement(6));
  Fake.QueueBulk(bytes);
  const TG2Message reply = Link->ReceiveMessage();
  EXPECT_EQ(reply.Result, 6);
  EXPECT_EQ(reply.Kind, TG2Message::TKind::Extended);
  EXPECT_EQ(reply.Crc, TG2Message::TCrc::Bad);
  EXPECT_EQ(reply.Bytes, bytes);
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 6);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*Link).Buffer(), bytes);
  const uint16_t computed = G2::Crc16(bytes.data(), 4);
  // The CRC is computed over the 4 message bytes; the received one differs from it in that single
  // bit.
  EXPECT_EQ(Log.Lines.back(), "ERROR : Bad crc exp: " + G2Link::CrcHex(computed) +
                                  " act: " + G2Link::CrcHex(computed ^ 0x01));
}

// With size 0 no bulk read is made and the CRC counts as not checked, which differs from a bad
// one.
TEST_F(LinkTest, ExtendedMessageOfSizeZeroAndOne) {
  OpenG2();
  Fake.QueueInterrupt(G2::Announcement(0));
  const TG2Message empty = Link->ReceiveMessage();
  EXPECT_EQ(empty.Result, 0);
  EXPECT_EQ(empty.Kind, TG2Message::TKind::Extended);
  EXPECT_EQ(empty.Crc, TG2Message::TCrc::NotChecked);
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 0);
  EXPECT_EQ(Fake.CountCalls("usb_bulk_read"), 0);
  // Nothing to dump and nothing to check: the title is the last line.
  EXPECT_EQ(Log.Lines.back(), "Extended message");
  // Size 1 leaves no room for a CRC: flagged, not read outside the message, result as usual.
  Fake.QueueInterrupt(G2::Announcement(1));
  Fake.QueueBulk({0x4B});
  EXPECT_EQ(Link->ReceiveMessage().Result, 1);
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 1);
  // The single byte 4B is reported as the actual CRC, and the expected value is 00 because there
  // is no content to compute it from.
  EXPECT_EQ(Log.Lines.back(), "ERROR : Bad crc exp: 00 act: 4B");
}
