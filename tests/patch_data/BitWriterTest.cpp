/*
 * Packs fields with TBitWriter and checks the bytes directly, or reads them back with TPatchChunk.
 * Bits gather from the top of each byte, whole-byte writes and chunk headers align first, and
 * BeginChunk and EndChunk must come in pairs without nesting.
 */
#include <stdexcept>

#include "PatchDataTestSupport.h"

namespace {

TEST(BitWriter, PacksFieldsMostSignificantBitFirst) {
  TBitWriter w;
  w.WriteBits(5, 3);
  w.WriteBits(20, 7);
  w.WriteBits(60, 6);
  w.WriteBits(255, 8);
  EXPECT_EQ(w.Bytes(), (TByteBuffer{0xA5, 0x3C, 0xFF}));
  EXPECT_EQ(w.BitCount(), 24u);

  TBitWriter wide;
  wide.WriteBits(1, 1);
  wide.WriteBits(0xDEADBEEF, 32);
  wide.WriteBits(0xFFFFFFFF, 3);  // only the low bits count
  // The last four bits, 1 from 0xDEADBEEF and 111, fill the top of the fifth byte; zeros pad it to
  // 0xF0.
  EXPECT_EQ(wide.Bytes(), (TByteBuffer{0xEF, 0x56, 0xDF, 0x77, 0xF0}));
  EXPECT_EQ(wide.BitCount(), 36u);
  EXPECT_THROW(wide.WriteBits(0, 33), std::invalid_argument);
}

TEST(BitWriter, NamesAndRawBytesAsTheReaderExpects) {
  TBitWriter w;
  w.WriteBits(1, 1);
  w.WriteName("AB");
  w.WriteName(std::string(20, 'q'));  // cut to 16, no terminator
  w.WriteName(std::string("x\0y", 3));
  w.WriteByte(0x7E);  // aligns first
  const uint8_t raw[] = {1, 2};
  w.WriteBytes(raw, 2);

  TMemoryStream s(w.Bytes());
  TPatchChunk c;
  EXPECT_EQ(c.ReadBits(s, 1), 1u);
  EXPECT_EQ(c.ReadName(s), "AB");
  EXPECT_EQ(c.ReadName(s), std::string(16, 'q'));
  EXPECT_EQ(c.ReadName(s), "x");
  // Marks the current byte as used up, to match the alignment that WriteByte made.
  c.BitsConsumed = 8;
  EXPECT_EQ(c.ReadBits(s, 24), 0x7E0102u);
  EXPECT_EQ(s.GetPosition(), s.GetSize());
}

TEST(BitWriter, ChunkSizeIsTheBodyByteCount) {
  TBitWriter w;
  w.WriteBits(1, 3);
  w.BeginChunk(0x52);
  w.WriteBits(0x3FF, 10);
  EXPECT_THROW(w.BeginChunk(0x21), std::logic_error);
  w.EndChunk();
  EXPECT_THROW(w.EndChunk(), std::logic_error);
  // Ten body bits round up to two bytes, so the size is 2.
  EXPECT_EQ(w.Bytes(), (TByteBuffer{0x20, 0x52, 0x00, 0x02, 0xFF, 0xC0}));

  TBitWriter big;
  big.BeginChunk(0x6F);
  // One byte more than a 16-bit size can hold.
  const TByteBuffer body(0x10000, 0);
  big.WriteBytes(body.data(), body.size());
  ExpectG2Error([&] { big.EndChunk(); }, "Chunk too large to encode.");
}

}  // namespace
