// The pure wire format: CRC, frames, CRC checks of both reply forms, dump lines, list pages.
#include <string>

#include "HexText.h"
#include "LinkFixture.h"

using G2Link::TListPosition;

TEST(Crc16, MatchesTheCheckValueAndStartsAtZero) {
  const std::string digits = "123456789";
  uint16_t crc = 0;
  for (char c : digits) crc = Crc16Update(crc, static_cast<uint8_t>(c));
  EXPECT_EQ(crc, 0x31C3);
  EXPECT_EQ(G2::Crc16(reinterpret_cast<const uint8_t*>(digits.data()), 9), 0x31C3);
  EXPECT_EQ(G2::Crc16(nullptr, 0), 0);
}

struct FrameCase {
  TByteBuffer Payload;
  TByteBuffer Frame;
};

class FrameMessageTest : public LinkTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameMessageTest, FramesThePayload) {
  MakeLink();
  TByteBuffer frame{0xEE};  // stale content is replaced
  const FrameCase& c = GetParam();
  const TByteBuffer payload = c.Payload;
  EXPECT_EQ(Link->FrameMessage(c.Payload, frame), static_cast<int32_t>(c.Frame.size()));
  EXPECT_EQ(frame, c.Frame);
  EXPECT_EQ(c.Payload, payload);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, FrameMessageTest,
    ::testing::Values(
        FrameCase{{0x80}, {0x00, 0x05, 0x80, 0x91, 0x88}},
        FrameCase{{0x80, 0x01, 0x02}, {0x00, 0x07, 0x80, 0x01, 0x02, 0x28, 0x29}},
        FrameCase{{0x0C, 0x41, 0x35, 0x00}, {0x00, 0x09, 0x01, 0x2C, 0x41, 0x35, 0x00, 0x02, 0xD0}},
        FrameCase{{0x2C, 0x41, 0x35, 0x00}, {0x00, 0x09, 0x01, 0x2C, 0x41, 0x35, 0x00, 0x02, 0xD0}},
        FrameCase{{0x12}, {0x00, 0x06, 0x01, 0x32, 0x25, 0x20}}));

TEST_F(LinkTest, FrameMessageStopsAtWhatTheLengthFieldCanCount) {
  MakeLink();
  TByteBuffer frame;
  // The largest payloads still fit a 16-bit length of 0xFFFF.
  ASSERT_EQ(Link->FrameMessage(TByteBuffer(65530, 0x0C), frame), 0xFFFF);
  EXPECT_EQ(FrameContent(frame).size(), 65531u);
  TByteBuffer init(65531, 0x00);
  init[0] = 0x80;
  ASSERT_EQ(Link->FrameMessage(init, frame), 0xFFFF);
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xFF);
  // One more byte would wrap the length: nothing is framed.
  EXPECT_EQ(Link->FrameMessage(TByteBuffer(65531, 0x0C), frame), 0);
  EXPECT_TRUE(frame.empty());
  init.push_back(0);
  EXPECT_EQ(Link->FrameMessage(init, frame), 0);
  EXPECT_EQ(Link->FrameMessage({}, frame), 0);
}

TEST(ReplyKind, LowNibbleOfTheHeaderDecides) {
  const struct {
    uint8_t Header;
    G2::TPacketKind Kind;
  } cases[] = {{0x21, G2::TPacketKind::Extended},
               {0xF2, G2::TPacketKind::Embedded},
               {0x10, G2::TPacketKind::Neither},
               {0x13, G2::TPacketKind::Neither}};
  for (const auto& c : cases) EXPECT_EQ(G2::KindOfPacket(&c.Header, 1), c.Kind) << int(c.Header);
  EXPECT_EQ(G2::KindOfPacket(nullptr, 0), G2::TPacketKind::Neither);
}

TEST(CrcCheck, EmbeddedPacketsOfEveryRoom) {
  // N = 2: no message bytes, the CRC of nothing is 00 00.
  TByteBuffer packet(16, 0);
  packet[0] = 0x22;
  EXPECT_FALSE(G2::CheckEmbedded(packet.data(), 16).Bad());
  packet[2] = 0x01;
  EXPECT_TRUE(G2::CheckEmbedded(packet.data(), 16).Bad());

  // N = 15 fills the packet: 13 message bytes, CRC in bytes 14 and 15.
  TByteBuffer full(16, 0);
  full[0] = 0xF2;
  for (int i = 1; i <= 13; ++i) full[i] = static_cast<uint8_t>(0x40 + i);
  const uint16_t crc = G2::Crc16(full.data() + 1, 13);
  full[14] = static_cast<uint8_t>(crc >> 8);
  full[15] = static_cast<uint8_t>(crc);
  const auto good = G2::CheckEmbedded(full.data(), 16);
  EXPECT_FALSE(good.Bad());
  EXPECT_EQ(good.Computed, crc);
}

TEST(CrcCheck, HeadersWithoutRoomForACrcAreFlaggedWithoutReadingOutside) {
  // N = 0: nothing computed, the carried CRC lies on the header and counts as 0.
  const uint8_t zero[] = {0x02};
  auto check = G2::CheckEmbedded(zero, 1);
  EXPECT_TRUE(check.Bad());
  EXPECT_EQ(check.Computed, 0);
  EXPECT_EQ(check.Carried, 0);
  // N = 1: its high CRC byte would be the header, its low byte is byte 1.
  const uint8_t one[] = {0x12, 0x7E};
  check = G2::CheckEmbedded(one, 2);
  EXPECT_TRUE(check.Bad());
  EXPECT_EQ(check.Carried, 0x7E);
  EXPECT_EQ(G2Link::BadCrcText(check), "Bad crc exp: 00 act: 7E");
  // Extended size 1: the high CRC byte would lie before the message.
  const uint8_t single[] = {0x5A};
  check = G2::CheckExtended(single, 1);
  EXPECT_TRUE(check.Bad());
  EXPECT_EQ(check.Computed, 0);
  EXPECT_EQ(check.Carried, 0x5A);
  // A packet shorter than its header claims: the missing bytes count as 0.
  const uint8_t shortPacket[] = {0xF2, 0x01};
  EXPECT_TRUE(G2::CheckEmbedded(shortPacket, 2).Bad());
}

TEST(CrcCheck, HexHasAtLeastTwoDigitsAndNoLeadingZerosBeyond) {
  EXPECT_EQ(G2Link::CrcHex(0x0A3F), "A3F");
  EXPECT_EQ(G2Link::CrcHex(0x0012), "12");
  EXPECT_EQ(G2Link::CrcHex(0x0000), "00");
  EXPECT_EQ(G2Link::CrcHex(0xBEEF), "BEEF");
}

TEST_F(LinkTest, DumpToLogColumns) {
  MakeLink();
  TByteBuffer letters;
  for (uint8_t b = 0x41; b <= 0x54; ++b) letters.push_back(b);
  Link->DumpToLog(letters.data(), 20);
  ASSERT_EQ(Log.Lines.size(), 2u);
  EXPECT_EQ(Log.Lines[0],
            "000000 - 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
  EXPECT_EQ(Log.Lines[1], "000010 - 51 52 53 54" + std::string(38, ' ') + "QRST");

  Log.Lines.clear();
  Link->DumpToLog(letters.data(), 17);
  ASSERT_EQ(Log.Lines.size(), 2u);
  EXPECT_EQ(Log.Lines[1], "000010 - 51 " + std::string(46, ' ') + "Q");

  Log.Lines.clear();
  Link->DumpToLog(letters.data(), 0);
  EXPECT_TRUE(Log.Lines.empty());

  const uint8_t chars[] = {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xE9, 0xFF};
  Link->DumpToLog(chars, sizeof chars);
  ASSERT_EQ(Log.Lines.size(), 1u);
  // Bytes from 0x80 go out as themselves: the log is single-byte Latin-1.
  EXPECT_EQ(Log.Lines[0].substr(58), std::string("..\x20~\x7F\x80\xE9\xFF"));

  Link->LogLines = nullptr;
  Link->DumpToLog(letters.data(), 20);  // no log: nothing happens
  EXPECT_EQ(Log.Lines.size(), 1u);
}

TEST(HexDumpLine, OffsetsGrowPastSixDigits) {
  const uint8_t byte = 0x41;
  EXPECT_EQ(HexDumpLine(0xFFFFF0, &byte, 1), "FFFFF0 - 41 " + std::string(46, ' ') + "A");
  EXPECT_EQ(HexDumpLine(0x1234560, &byte, 1).substr(0, 10), "1234560 - ");
}

TEST_F(LinkTest, AddLogLevels) {
  MakeLink();
  Link->AddLog("Init", TLogLevel::Title);
  Link->AddLog("boom", TLogLevel::Error);
  Link->AddLog("plain", TLogLevel::Plain);
  Link->AddLog("deep", TLogLevel::Detail);
  Link->AddLog("", TLogLevel::Title);
  EXPECT_THAT(Log.Lines, ::testing::ElementsAre("", "====", "Init", "ERROR : boom", "plain",
                                                "    deep", "", "", ""));
  Link->LogLines = nullptr;
  Link->AddLog("Init", TLogLevel::Title);  // no log, no crash
}

// ---- One list page ----

// A page: 12 header bytes, the entries, two CRC bytes (not walked).
TByteBuffer Page(const TByteBuffer& entries) {
  TByteBuffer page(12 + entries.size() + 2, 0xCC);
  std::fill_n(page.begin(), 12, 0);
  page[0] = 0x01;
  std::copy(entries.begin(), entries.end(), page.begin() + 12);
  return page;
}

struct WalkCase {
  const char* Name;
  TByteBuffer Entries;
  std::vector<std::string> Lines;
  TListPosition End;
};

// Without this gtest prints the case byte by byte, its uninitialised padding included.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.Name; }

class ListWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ListWalkTest, Walk) {
  const WalkCase& c = GetParam();
  const TByteBuffer page = Page(c.Entries);
  TStringList lines;
  TListPosition position;
  G2Link::WalkListPage(page.data(), static_cast<int32_t>(page.size()), position, lines);
  EXPECT_EQ(lines.Lines, c.Lines);
  EXPECT_EQ(position.Mode, c.End.Mode);
  EXPECT_EQ(position.Bank, c.End.Bank);
  EXPECT_EQ(position.Patch, c.End.Patch);
}

const std::string Sixteen = "ABCDEFGHIJKLMNOP";

INSTANTIATE_TEST_SUITE_P(
    Entries, ListWalkTest,
    ::testing::Values(
        WalkCase{"ThreeLettersThenExtraByte",
                 {'A', 'b', 'c', 0, 0x11, 'D', 'e', 0, 0x22},
                 {"Mode:0 Bank: 0 Patch: 0 Abc", "Mode:0 Bank: 0 Patch: 1 De"},
                 {0, 0, 2}},
        WalkCase{"SixteenBytesHaveNoTerminator",
                 {'A', 'B', 'C', 'D', 'E', 'F',  'G', 'H', 'I', 'J', 'K',
                  'L', 'M', 'N', 'O', 'P', 0x99, 'Q', 'r', 0,   0x01},
                 {"Mode:0 Bank: 0 Patch: 0 " + Sixteen, "Mode:0 Bank: 0 Patch: 1 Qr"},
                 {0, 0, 2}},
        WalkCase{"BankControl", {3, 5, 0, 'X', 0, 0}, {"Mode:0 Bank: 5 Patch: 0 X"}, {0, 5, 1}},
        WalkCase{"PatchControlSkipsOneByte",
                 {2, 9, 0, 0x77, 'Y', 0, 0},
                 {"Mode:0 Bank: 0 Patch: 9 Y"},
                 {0, 0, 10}},
        WalkCase{"PatchControlWithoutSecondByte",
                 {2, 0, 0x55, 'Z', 0, 0},
                 {"Mode:0 Bank: 0 Patch: 0 Z"},
                 {0, 0, 1}},
        WalkCase{"ControlsOneAndFiveDoNothing",
                 {1, 0, 5, 7, 0, 'W', 0, 0},
                 {"Mode:0 Bank: 0 Patch: 0 W"},
                 {0, 0, 1}},
        WalkCase{
            "ModeControlResetsBankAndPatch",
            {3, 2, 0, 'a', 0, 0, 4, 0, 'b', 0, 0, 4, 0, 'c', 0, 0},
            {"Mode:0 Bank: 2 Patch: 0 a", "Mode:1 Bank: 0 Patch: 0 b", "Mode:2 Bank: 0 Patch: 0 c"},
            {2, 0, 1}},
        // An empty text names nothing: no line, and the walk goes on with the next byte.
        WalkCase{
            "EmptyEntryIsSkipped", {0, 0, 'E', 0, 0}, {"Mode:0 Bank: 0 Patch: 0 E"}, {0, 0, 1}},
        // A text that runs into the CRC ends there; nothing is stepped over.
        WalkCase{
            "EntryEndsAtTheCrc", {'L', 'a', 's', 't'}, {"Mode:0 Bank: 0 Patch: 0 Last"}, {0, 0, 1}},
        WalkCase{"CountersPrintInFull",
                 {2, 0xFF, 0, 0, 'F', 0, 0, 'G', 0, 0},
                 {"Mode:0 Bank: 0 Patch: 255 F", "Mode:0 Bank: 0 Patch: 256 G"},
                 {0, 0, 257}}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(ListWalk, BytesAbove0x7FStayRaw) {
  const TByteBuffer page = Page({0xC4, 0xE9, 0, 0});
  TStringList lines;
  TListPosition position;
  G2Link::WalkListPage(page.data(), static_cast<int32_t>(page.size()), position, lines);
  ASSERT_EQ(lines.Lines.size(), 1u);
  EXPECT_EQ(lines.Lines[0], "Mode:0 Bank: 0 Patch: 0 \xC4\xE9");
}
