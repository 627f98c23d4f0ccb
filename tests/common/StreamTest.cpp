/*
 * Checks how memory and file streams behave at their end, and that opening a missing file throws.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "G2Error.h"
#include "Stream.h"

TEST(MemoryStream, ReadsWritesAndClampsAtTheEnd) {
  TMemoryStream s;
  const uint8_t bytes[] = {1, 2, 3, 4};
  EXPECT_EQ(s.Write(bytes, 4), 4);
  EXPECT_EQ(s.GetSize(), 4);
  s.SetPosition(2);
  uint8_t out[8] = {};
  EXPECT_EQ(s.Read(out, 8), 2);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 4);
  uint8_t b = 0;
  EXPECT_FALSE(s.ReadByte(b));
  s.SetPosition(10);  // past the end: reads deliver nothing, a write grows the stream
  EXPECT_EQ(s.Read(out, 1), 0);
  s.WriteByte(9);
  EXPECT_EQ(s.GetSize(), 11);
  EXPECT_EQ(s.Memory()[10], 9);
  // The write at 10 skipped bytes 4 to 9, which must read as zeros.
  EXPECT_EQ(s.Memory()[5], 0);
  s.SetSize(3);
  // The write left the position at 11; shrinking must pull it back to the new end.
  EXPECT_EQ(s.GetPosition(), 3);
}

TEST(FileStream, ReadsAFileAndRefusesAMissingOne) {
  // The temporary closes at the semicolon, flushing its bytes before the file is read.
  const std::string name = ::testing::TempDir() + "velorn_stream_test.bin";
  { std::ofstream(name, std::ios::binary) << "ab\0c"; }
  TFileStream f(name);
  EXPECT_EQ(f.GetSize(), 2);  // the literal stops at its NUL
  uint8_t out[4] = {};
  EXPECT_EQ(f.Read(out, 4), 2);
  EXPECT_EQ(out[1], 'b');
  std::remove(name.c_str());
  EXPECT_THROW(TFileStream("/nonexistent/velorn"), EG2Error);
}
