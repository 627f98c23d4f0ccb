/*
 * Feeds short byte arrays to TBitReader and TPatchChunk and checks the values read, the errors
 * raised and where the stream stands afterwards. The reader holds the unfinished byte itself while
 * the stream has already moved past it, so one reader has to stay with one stream from the first
 * field to the last. ReadBits, ReadName and ReadChunk on one TPatchChunk share that partial byte,
 * and ReadChunk drops what is left of it before taking a header. The log tests check that dumping
 * a chunk's body leaves the stream at the start of that body.
 */
#include "PatchDataTestSupport.h"

namespace {

struct TRead {
  uint8_t Count;
  uint32_t Value;
  // Counts the bits used of the byte fetched last; at 8 nothing is left over, and the next read
  // fetches a new byte.
  int32_t BitsConsumed;  // after the read
  int64_t Position;      // after the read
};

struct TBitCase {
  const char* Name;
  TByteBuffer Bytes;
  // Must not be empty: the test takes the last entry's Position as the expected number of stream
  // reads.
  std::vector<TRead> Reads;
};

class BitReaderWorkedExamples : public testing::TestWithParam<TBitCase> {};

TEST_P(BitReaderWorkedExamples, ReadsFieldsMostSignificantBitFirst) {
  TMemoryStream memory(GetParam().Bytes);
  TPlainStream plain(GetParam().Bytes);
  for (TStream* s : {static_cast<TStream*>(&memory), static_cast<TStream*>(&plain)}) {
    // A new reader for each stream, since bits left over from the first would otherwise lead the
    // second.
    TBitReader r;
    for (const TRead& read : GetParam().Reads) {
      SCOPED_TRACE("ReadBits(" + std::to_string(read.Count) + ")");
      EXPECT_EQ(r.ReadBits(*s, read.Count), read.Value);
      EXPECT_EQ(r.BitsConsumed, read.BitsConsumed);
      EXPECT_EQ(s->GetPosition(), read.Position);
    }
  }
  // One read per byte fetched, and none for bits already at hand.
  EXPECT_EQ(plain.Reads, GetParam().Reads.back().Position);
}

// Twenty_after_six: six bits of 0xFF leave 11, then 0x01 and 0x02 give 16 more and the top two
// bits of 0x03 give 00, which makes 0xC0408. The two 32-bit reads that start one bit in touch five
// bytes, so the reader has to cope with more than four bytes for one value.
INSTANTIATE_TEST_SUITE_P(
    , BitReaderWorkedExamples,
    testing::Values(
        // 101 | 00101 00 | 111100 (ends on the byte boundary: nothing more fetched) | 11111111
        TBitCase{"A53CFF",
                 {0xA5, 0x3C, 0xFF},
                 {{3, 5, 3, 1}, {7, 20, 2, 2}, {6, 60, 8, 2}, {8, 255, 8, 3}}},
        TBitCase{"Nibble_then_20", {0x12, 0x34, 0x56, 0x78}, {{4, 0x1, 4, 1}, {20, 0x23456, 8, 3}}},
        TBitCase{
            "Twenty_after_six", {0xFF, 0x01, 0x02, 0x03}, {{6, 0x3F, 6, 1}, {20, 0xC0408, 2, 4}}},
        TBitCase{"Whole_byte", {0x9C}, {{8, 0x9C, 8, 1}}},
        TBitCase{"Thirty_two_bits", {0xDE, 0xAD, 0xBE, 0xEF}, {{32, 0xDEADBEEF, 8, 4}}},
        TBitCase{"Thirty_two_after_one",
                 {0xC0, 0x00, 0x00, 0x00, 0x80},
                 {{1, 1, 1, 1}, {32, 0x80000001u, 1, 5}}},
        TBitCase{"Thirty_two_unaligned",
                 {0x7F, 0xFF, 0xFF, 0xFF, 0xFF},
                 {{1, 0, 1, 1}, {32, 0xFFFFFFFFu, 1, 5}}}),
    [](const auto& test) { return std::string(test.param.Name); });

// Asking for 9 bits of a one-byte stream fails on the second fetch, although the first eight bits
// were there.
TEST(BitReader, RunningOutRaisesReadError) {
  TMemoryStream empty;
  TBitReader r;
  ExpectG2Error([&] { r.ReadBits(empty, 1); }, "Read error.");

  TMemoryStream one(TByteBuffer{0xFF});
  TBitReader r2;
  ExpectG2Error([&] { r2.ReadBits(one, 9); }, "Read error.");

  TPlainStream plain(TByteBuffer{0xFF});
  TBitReader r3;
  ExpectG2Error([&] { r3.ReadBits(plain, 9); }, "Read error.");
}

TEST(ChunkReader, HeaderIsByteAlignedAndBigEndian) {
  TMemoryStream s(TByteBuffer{0x21, 0x01, 0x02, 0x80});
  TPatchChunk c;
  c.ReadChunk(s);
  EXPECT_EQ(c.Id, 0x21);
  EXPECT_EQ(c.Size, 258);
  EXPECT_EQ(c.BitsConsumed, 8);
  EXPECT_EQ(s.GetPosition(), 3);
}

TEST(ChunkReader, HeaderDropsTheBitsLeftInTheCurrentByte) {
  // A section stops three bits into 0xE0; the next header's id is the following byte.
  TMemoryStream s(TByteBuffer{0xE0, 0x62, 0x00, 0x02, 0xAA});
  TPatchChunk c;
  EXPECT_EQ(c.ReadBits(s, 3), 7u);
  c.ReadChunk(s);
  EXPECT_EQ(c.Id, 0x62);
  EXPECT_EQ(c.Size, 2);
  // Had the header kept the old byte, this would start with the five zero bits left of 0xE0
  // instead of 0xAA.
  EXPECT_EQ(c.ReadBits(s, 8), 0xAAu);
}

// A header is three bytes, so zero, one or two bytes all fail, with the chunk's own message rather
// than "Read error."
TEST(ChunkReader, ShortHeaderRaisesErrorReadingChunk) {
  for (TByteBuffer bytes : {TByteBuffer{}, TByteBuffer{0x21}, TByteBuffer{0x21, 0x00}}) {
    TMemoryStream s(bytes);
    TPatchChunk c;
    ExpectG2Error([&] { c.ReadChunk(s); }, "Error reading chunk.");
  }
}

TEST(ChunkReader, ReadNameStopsAtZeroOrSixteenCharacters) {
  struct TCase {
    TByteBuffer Bytes;
    std::string Name;
    int64_t Consumed;
  };
  const TByteBuffer sixteen(16, 'x');
  TByteBuffer seventeen(16, 'y');
  seventeen.push_back('z');
  // The terminator counts as consumed: "ABC" takes 4 bytes. A name of 16 takes exactly 16, with no
  // terminator looked for, so the 'z' of the fifth case's neighbour stays in the stream.
  for (const TCase& t :
       {TCase{{0x41, 0x42, 0x43, 0x00, 0x44}, "ABC", 4}, TCase{{0x00, 0x41}, "", 1},
        TCase{sixteen, std::string(16, 'x'), 16}, TCase{seventeen, std::string(16, 'y'), 16},
        TCase{{0xE9, 0xFF, 0x00}, "\xE9\xFF", 3}}) {
    TMemoryStream s(t.Bytes);
    TPatchChunk c;
    EXPECT_EQ(c.ReadName(s), t.Name);
    EXPECT_EQ(s.GetPosition(), t.Consumed);
  }
  TMemoryStream unterminated(TByteBuffer{0x41, 0x42});
  TPatchChunk c;
  ExpectG2Error([&] { c.ReadName(unterminated); }, "Read error.");
}

TEST(ChunkReader, NameNeedNotStartOnAByte) {
  TFixture f;
  f.Bits(2, 2).Name("Osc").Bits(1, 1);
  TMemoryStream s = f.Stream();
  TPatchChunk c;
  EXPECT_EQ(c.ReadBits(s, 2), 2u);
  EXPECT_EQ(c.ReadName(s), "Osc");
  EXPECT_EQ(c.ReadBits(s, 1), 1u);
}

TEST(ChunkReader, LogShowsHeaderAndDumpAndKeepsPosition) {
  TByteBuffer bytes{0x21, 0x00, 0x14};
  for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<uint8_t>(0x1E + i * 5));
  bytes.push_back(0x99);
  TMemoryStream s(bytes);
  TStringList log;
  TPatchChunk c;
  c.Log = &log;
  c.ReadChunk(s);
  EXPECT_EQ(s.GetPosition(), 3);
  ASSERT_EQ(log.Lines.size(), 4u);
  EXPECT_EQ(log.Lines[0], "Chunk id: 21, size: 20");
  EXPECT_EQ(log.Lines[1],
            "000000 - 1E 23 28 2D 32 37 3C 41 46 4B 50 55 5A 5F 64 69  .#(-27<AFKPUZ_di");
  // A short row is padded so that the text column lines up: twelve missing bytes at three
  // characters each, plus the usual two spaces, make 38.
  EXPECT_EQ(log.Lines[2], "000010 - 6E 73 78 7D" + std::string(38, ' ') + "nsx}");
  EXPECT_EQ(log.Lines[3], "");
  EXPECT_EQ(c.ReadBits(s, 8), 0x1Eu);
}

TEST(ChunkReader, DumpShowsHighBytesAsCharactersAndEmptyChunkAsNoLine) {
  TMemoryStream s(TByteBuffer{0x6F, 0x00, 0x03, 0x00, 0x7F, 0xE9, 0x62, 0x00, 0x00});
  TStringList log;
  TPatchChunk c;
  c.Log = &log;
  c.ReadChunk(s);
  ASSERT_EQ(log.Lines.size(), 3u);
  EXPECT_EQ(log.Lines[1], "000000 - 00 7F E9" + std::string(41, ' ') + ".\x7F\xE9");
  // The dump put the stream back to the body at 3, so the test has to step over the three body
  // bytes to reach the next header.
  s.SetPosition(6);
  c.ReadChunk(s);
  ASSERT_EQ(log.Lines.size(), 5u);
  EXPECT_EQ(log.Lines[3], "Chunk id: 62, size: 0");
  EXPECT_EQ(log.Lines[4], "");
}

TEST(ChunkReader, DumpStopsAtTheStreamEndWhenSizeRunsPastIt) {
  TMemoryStream s(TByteBuffer{0x6F, 0x01, 0x00, 0x41, 0x42});
  TStringList log;
  TPatchChunk c;
  c.Log = &log;
  c.ReadChunk(s);
  ASSERT_EQ(log.Lines.size(), 3u);
  EXPECT_EQ(log.Lines[0], "Chunk id: 6F, size: 256");
  EXPECT_EQ(log.Lines[1], "000000 - 41 42" + std::string(44, ' ') + "AB");
  EXPECT_EQ(s.GetPosition(), 3);
}

TEST(ChunkReader, DumpRestoresPositionWhenTheLogFails) {
  class TFailingLog : public TStrings {
   public:
    void Add(const std::string& line) override {
      // Lets other lines through and fails on the first dump row, so the exception leaves
      // DumpChunk midway.
      if (line.rfind("000000", 0) == 0) throw std::runtime_error("log full");
    }
  } log;
  TMemoryStream s(TByteBuffer{0x21, 0x00, 0x02, 0x01, 0x02});
  TPatchChunk c;
  c.Log = &log;
  // DumpChunk is called without ReadChunk here, so the size and the stream position that a header
  // would have left are set by hand.
  c.Id = 0x21;
  c.Size = 2;
  s.SetPosition(3);
  EXPECT_THROW(c.DumpChunk(s), std::runtime_error);
  EXPECT_EQ(s.GetPosition(), 3);
}

}  // namespace
