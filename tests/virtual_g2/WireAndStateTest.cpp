// The virtual G2's protocol on bytes: frames taken apart, replies put together, and the device
// state's answers to single commands.
#include <gtest/gtest.h>

#include "G2DeviceState.h"
#include "G2Framing.h"
#include "G2_LinkRules.h"
#include "PatchCompare.h"
#include "PatchDecode.h"
#include "PatchWriter.h"

namespace {

// The first two bytes of a frame are its whole length, high byte first, counting themselves and
// the CRC. In the first frame 00 05 means five bytes: the length, the single payload byte 80 and
// the CRC 91 88.
TEST(VirtualG2Wire, TakesWellFormedFramesAndSetsAsideBadOnes) {
  TByteBuffer payload;
  size_t consumed = 0;
  // Init as the link frames it, and a slot request.
  EXPECT_EQ(G2::TakeFrame({0x00, 0x05, 0x80, 0x91, 0x88}, payload, consumed),
            G2::TFrameResult::Frame);
  EXPECT_EQ(payload, TByteBuffer({0x80}));
  EXPECT_EQ(consumed, 5u);
  EXPECT_EQ(
      G2::TakeFrame({0x00, 0x09, 0x01, 0x2C, 0x41, 0x35, 0x00, 0x02, 0xD0}, payload, consumed),
      G2::TFrameResult::Frame);
  // The leading 01 is dropped from the payload, while the 80 of Init is itself the payload. The
  // state tests hand HandleCommand this same stripped form.
  EXPECT_EQ(payload, TByteBuffer({0x2C, 0x41, 0x35, 0x00}));

  // Incomplete consumes nothing, so the same bytes can be tried again once more have come. Bad
  // does consume, so a reader can move past the frame: nine bytes for the wrong CRC, and all four
  // where the stated length of 2 is too small.
  struct {
    TByteBuffer Input;
    G2::TFrameResult Result;
    size_t Consumed;
  } cases[] = {
      {{0x00}, G2::TFrameResult::Incomplete, 0},
      {{0x00, 0x09, 0x01, 0x2C}, G2::TFrameResult::Incomplete, 0},
      {{0x00, 0x09, 0x01, 0x2C, 0x41, 0x35, 0x00, 0x02, 0xD1}, G2::TFrameResult::Bad, 9},
      {{0x00, 0x02, 0x80, 0x00}, G2::TFrameResult::Bad, 4},  // no room for a CRC
      // The CRC fits but the frame starts with neither 0x80 nor 0x01.
      {{0x00, 0x05, 0x7F, 0x00, 0x00}, G2::TFrameResult::Bad, 5},
  };
  for (const auto& c : cases) {
    // No case expects 99, so a TakeFrame that leaves consumed unset fails, also where 0 is wanted.
    consumed = 99;
    TByteBuffer input = c.Input;
    // The CRC of the single byte 7F is filled in here, high byte first, so that the start byte is
    // the only thing wrong. With the table's zeros the CRC could be the reason for Bad, and the
    // start byte would go untested.
    if (input.size() == 5 && input[2] == 0x7F) {
      const uint16_t crc = G2::Crc16(&input[2], 1);
      input[3] = static_cast<uint8_t>(crc >> 8), input[4] = static_cast<uint8_t>(crc);
    }
    EXPECT_EQ(G2::TakeFrame(input, payload, consumed), c.Result);
    EXPECT_EQ(consumed, c.Consumed);
  }
}

// An embedded reply is one packet padded to 16 bytes. The header's high nibble counts message and
// CRC, its low nibble 2 marks the form: six message bytes give 6 + 2 = 8, hence 82. The header
// also shifts the message by one, so message byte 5 is packet byte 6.
TEST(VirtualG2Wire, RepliesCarryTheirCrcWhereTheLinkChecksIt) {
  const TByteBuffer message = {0x01, 0x0C, 0x40, 0x36, 0x04, 0x07};
  const TByteBuffer packet = G2::EmbeddedPacket(message);
  ASSERT_EQ(packet.size(), 16u);
  EXPECT_EQ(packet[0], 0x82);  // eight bytes follow the header, CRC included
  EXPECT_EQ(packet[6], 0x07);  // the version lies at reply byte 6
  EXPECT_FALSE(G2::CheckEmbedded(packet.data(), packet.size()).Bad());
  EXPECT_TRUE(G2::CheckEmbedded(G2::EmbeddedPacket(message, true).data(), 16).Bad());
  // No message bytes at all: N is 2 and the CRC of nothing is 0.
  EXPECT_EQ(G2::EmbeddedPacket({}),
            TByteBuffer({0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // An extended reply has no header byte, just the message and its CRC. Its size travels ahead in
  // the announcement, which has low nibble 1 and carries the size high byte first: 1234 as 12 34.
  const TByteBuffer extended = G2::ExtendedMessage(message);
  EXPECT_EQ(extended.size(), message.size() + 2);
  EXPECT_FALSE(G2::CheckExtended(extended.data(), extended.size()).Bad());
  EXPECT_EQ(G2::Announcement(0x1234)[0] & 0x0F, 0x01);
  EXPECT_EQ(G2::Announcement(0x1234)[1], 0x12);
  EXPECT_EQ(G2::Announcement(0x1234)[2], 0x34);
  const uint8_t kind = G2::NeitherKindPacket()[0] & 0x0F;
  EXPECT_TRUE(kind != 1 && kind != 2);
}

// A change has to quote the slot's present version. Accepting it moves the counter on, so a
// further command that still quotes the old version is refused.
TEST(VirtualG2State, AnswersVersionsAndMovesTheCounterOnChanges) {
  TG2DeviceState state;
  const uint8_t before = state.SlotVersions[1];
  TG2Reply reply = state.HandleCommand({0x2C, 0x41, 0x35, 0x01});
  ASSERT_EQ(reply.Kind, TG2Reply::Embedded);
  EXPECT_EQ(reply.Message, TByteBuffer({0x01, 0x0C, 0x40, 0x36, 0x01, before}));

  // An accepted parameter change moves the slot's counter on, and gets no reply.
  reply = state.HandleCommand({0x39, before, 0x40, 0x02, 0x02, 0x00, 0x11, 0x00});
  EXPECT_EQ(reply.Kind, TG2Reply::None);
  EXPECT_EQ(state.SlotVersions[1], static_cast<uint8_t>(before + 1));
  // Location 2, module 2, parameter 0 addresses the patch volume; the value 11 comes next and the
  // last byte picks variation 0.
  EXPECT_EQ(state.Patches[1]->PatchSettings->Variations[0]->PatchVolume, 0x11);
  // A stale version, a value above 127 and an address outside the patch settings are refused.
  for (const TByteBuffer& p : {TByteBuffer{0x39, before, 0x40, 2, 2, 0, 0x22, 0},
                               TByteBuffer{0x39, uint8_t(before + 1), 0x40, 2, 2, 0, 0x80, 0},
                               TByteBuffer{0x39, uint8_t(before + 1), 0x40, 1, 2, 0, 0x22, 0},
                               TByteBuffer{0x39, uint8_t(before + 1), 0x40, 2, 7, 5, 0x22, 0}})
    state.HandleCommand(p);
  // The last three commands quote the present version, before + 1, so each is refused for its own
  // fault and not for being stale.
  EXPECT_EQ(state.RefusedCommands, 4);
  EXPECT_EQ(state.Patches[1]->PatchSettings->Variations[0]->PatchVolume, 0x11);

  // Init sets the counters back.
  EXPECT_EQ(state.HandleCommand({0x80}).Kind, TG2Reply::Embedded);
  EXPECT_EQ(state.SlotVersions[1], before);
}

// Each request starts where the walk of the previous page left the counters, so position has to
// outlive the loop body. ExtendedMessage adds the two CRC bytes that WalkListPage leaves out;
// without them the walk would stop two bytes short.
TEST(VirtualG2State, ListPagesWalkToEveryStoredEntryAndEndAtModeTwo) {
  TG2DeviceState state;
  G2Link::TListPosition position;
  TStringList lines;
  int pages = 0;
  // Mode goes up by one at each marker 4, so it reaches 2 after two of them. The limit of 50 ends
  // the test if a page fails to move the counters.
  while (position.Mode != 2 && pages < 50) {
    const TByteBuffer page = G2::ExtendedMessage(
        state.ListPage(static_cast<uint8_t>(position.Mode), static_cast<uint8_t>(position.Bank),
                       static_cast<uint8_t>(position.Patch)));
    G2Link::WalkListPage(page.data(), static_cast<int32_t>(page.size()), position, lines);
    ++pages;
  }
  // The list has to spill over several pages, else carrying the counters across a page border
  // would go untested.
  EXPECT_GT(pages, 2);
  EXPECT_EQ(position.Mode, 2);
  // The loop indexes Library by line number, so the sizes must agree first. It also relies on
  // Library being in the order in which the pages list it.
  ASSERT_EQ(lines.Lines.size(), state.Library.size());
  for (size_t i = 0; i < lines.Lines.size(); ++i) {
    const TG2LibraryEntry& e = state.Library[i];
    EXPECT_EQ(lines.Lines[i], "Mode:" + std::to_string(e.Mode) +
                                  " Bank: " + std::to_string(e.Bank) +
                                  " Patch: " + std::to_string(e.Patch) + " " + e.Name);
  }
}

// Each slot is encoded by PatchBody, decoded into a new TPatch and compared with the original, so
// a setting lost on the way shows up as a difference.
TEST(VirtualG2State, DefaultPatchesAreDistinctAndSurviveTheirEncoding) {
  TG2DeviceState state;
  for (int slot = 0; slot < 4; ++slot) {
    TByteBuffer body = state.PatchBody(slot);
    ASSERT_EQ(body[0], 0x21);
    body.push_back(0), body.push_back(0);
    TMemoryStream stream(body);
    TPatch decoded;
    DecodePatchBody(stream, decoded);
    std::string difference;
    EXPECT_TRUE(SamePatch(decoded, *state.Patches[slot], &difference)) << difference;
    EXPECT_GE(decoded.ModuleList[0]->Modules.size(), 5u);
    EXPECT_GE(decoded.ModuleList[1]->Modules.size(), 2u);
    ASSERT_EQ(decoded.PatchSettings->Variations.size(), 9u);
    // Settings differ from variation to variation.
    EXPECT_NE(decoded.PatchSettings->Variations[0]->PatchVolume,
              decoded.PatchSettings->Variations[3]->PatchVolume);
    EXPECT_FALSE(decoded.PatchNotes.empty());
    // Looking only at lower slots compares each pair once: slot 3 against 0, 1 and 2, six pairs in
    // all.
    for (int other = 0; other < slot; ++other)
      EXPECT_FALSE(SamePatch(*state.Patches[other], *state.Patches[slot]));
  }
  EXPECT_EQ(state.Performance->Slots[3]->PatchName, "Drum Kit");
  EXPECT_FALSE(state.Performance->PerformanceName.empty());
}

// Two answers are kept apart: G2ReplyUnknown for a command that is cut short or not known, and
// G2ReplyRefused for one that is recognised but cannot be carried out, such as a slot out of range
// or an undecodable upload.
TEST(VirtualG2State, UnknownAndMalformedCommandsGetARefusalNotACrash) {
  TG2DeviceState state;
  for (const TByteBuffer& p :
       {TByteBuffer{0x2C}, TByteBuffer{0x2C, 0x41, 0x35}, TByteBuffer{0x2C, 0x41, 0x99},
        TByteBuffer{0x28, 0x00}, TByteBuffer{0x45, 0x01, 0x02}}) {
    const TG2Reply reply = state.HandleCommand(p);
    ASSERT_EQ(reply.Kind, TG2Reply::Embedded);
    EXPECT_EQ(reply.Message[0], 0x01);
    EXPECT_EQ(reply.Message[1], G2ReplyUnknown);
  }
  EXPECT_EQ(state.UnknownCommands, 5);
  // A slot past D in a version query is refused.
  EXPECT_EQ(state.HandleCommand({0x2C, 0x41, 0x35, 0x05}).Message[1], G2ReplyRefused);
  // An upload that does not decode changes nothing.
  const std::string before = state.Performance->Slots[0]->PatchName;
  const TByteBuffer reply =
      state.HandleCommand({0x28, 0x53, 0x37, 0, 0, 0, 'X', 0, 0x41, 0x00, 0x01, 0x00}).Message;
  EXPECT_EQ(reply[1], G2ReplyRefused);
  EXPECT_EQ(state.Performance->Slots[0]->PatchName, before);
}

}  // namespace

// The size may lie anywhere from the kept number to twice that, which leaves room for trimming in
// batches. Sending three times the number goes past the upper bound if nothing is trimmed. The
// index in bytes 1 and 2, low byte first, tells the commands apart, so back() can be checked to be
// the newest.
TEST(VirtualG2State, KeepsOnlyTheLatestReceivedCommands) {
  TG2DeviceState state;
  const size_t sent = 3 * TG2DeviceState::ReceivedCommandsKept;
  for (size_t i = 0; i < sent; ++i)
    state.HandleCommand({0x0C, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
  ASSERT_GE(state.ReceivedCommands.size(), TG2DeviceState::ReceivedCommandsKept);
  EXPECT_LE(state.ReceivedCommands.size(), 2 * TG2DeviceState::ReceivedCommandsKept);
  const TByteBuffer last = {0x0C, static_cast<uint8_t>(sent - 1),
                            static_cast<uint8_t>((sent - 1) >> 8)};
  EXPECT_EQ(state.ReceivedCommands.back(), last);
}
