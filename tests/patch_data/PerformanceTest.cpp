/*
 * Checks how a performance record, one head with a name and four slots with a name each, is read
 * from a flat run of bytes. A name ends with a zero only when it is shorter than 16 characters, so
 * the position of the values behind it depends on its length. Values arrive in an order that
 * differs from their numbering, which the tests pin down by giving bytes distinct values. Read
 * fills the existing slots in turn, so a record cut short leaves the earlier ones complete.
 */
#include "PatchDataTestSupport.h"

namespace {

TEST(PerformanceSettings, WireOrderDiffersFromRecordOrder) {
  // A 57-byte record with empty names: byte i holds 100 + i, name bytes are 0.
  TByteBuffer bytes;
  for (int i = 0; i < 57; ++i) bytes.push_back(static_cast<uint8_t>(100 + i));
  // A zero here is a whole empty name. The head takes bytes 0 to 12 and each slot 11 bytes from 13
  // on.
  for (int nameAt : {1, 13, 24, 35, 46}) bytes[nameAt] = 0;
  TMemoryStream s(bytes);
  TPatchChunk c;
  TPerformanceSettings p;
  p.Read(s, c);
  EXPECT_EQ(s.GetPosition(), 57);
  EXPECT_EQ(p.PerformanceName, "");
  const std::array<int, 12> perf{p.PerfValue1, p.PerfValue2,  p.PerfValue3,  p.PerfValue4,
                                 p.PerfValue5, p.PerfValue6,  p.PerfValue7,  p.PerfValue8,
                                 p.PerfValue9, p.PerfValue10, p.PerfValue11, p.PerfValue12};
  EXPECT_EQ(perf,
            (std::array<int, 12>{100, 102, 103, 104, 105, 106, 109, 111, 112, 107, 108, 110}));
  const TSlotSettings& a = *p.Slots[0];
  const std::array<int, 10> slot{a.SlotValue1, a.SlotValue2, a.SlotValue3, a.SlotValue4,
                                 a.SlotValue5, a.SlotValue6, a.SlotValue7, a.SlotValue8,
                                 a.SlotValue9, a.SlotValue10};
  // SlotValue1 is 117, so it comes from byte 17, the fourth value after the slot name at byte 13.
  EXPECT_EQ(slot, (std::array<int, 10>{117, 118, 122, 123, 114, 115, 116, 119, 120, 121}));
  EXPECT_EQ(p.Slots[3]->SlotValue4, 156);
  for (const auto& sl : p.Slots) EXPECT_EQ(sl->PatchName, "");
}

TEST(PerformanceSettings, SixteenCharacterNamesHaveNoTerminator) {
  TFixture f;
  f.Bits(1, 8).Bytes(std::initializer_list<uint8_t>{}).Name(std::string(16, 'P')).Bits(0, 8);
  for (int i = 0; i < 10; ++i) f.Bits(i + 2, 8);
  f.Name(std::string(16, 'S')).Bits(0x33, 8);  // a 17th byte after the slot name: SlotValue5
  for (int i = 0; i < 9; ++i) f.Bits(0, 8);
  for (int slot = 1; slot < 4; ++slot) {
    f.Name("");
    for (int i = 0; i < 10; ++i) f.Bits(0, 8);
  }
  ASSERT_EQ(f.Buffer().size(), 1u + 16 + 11 + 26 + 3 * 11);
  TMemoryStream s = f.Stream();
  TPatchChunk c;
  TPerformanceSettings p;
  p.Read(s, c);
  EXPECT_EQ(p.PerformanceName, std::string(16, 'P'));
  // This zero follows the name directly. A reader expecting a terminator would swallow it and
  // shift the remaining values by one.
  EXPECT_EQ(p.PerfValue2, 0);
  EXPECT_EQ(p.PerfValue3, 2);
  EXPECT_EQ(p.Slots[0]->PatchName, std::string(16, 'S'));
  EXPECT_EQ(p.Slots[0]->SlotValue5, 0x33);
}

TEST(PerformanceSettings, InitZeroesAndCutShortKeepsFinishedSlots) {
  TPerformanceSettings p;
  TRandomPatch random(7);
  random.Performance(p);
  TSlotSettings* slot0 = p.Slots[0].get();
  p.Init();
  // Init clears the slots in place, so pointers to them stay valid.
  EXPECT_EQ(p.Slots[0].get(), slot0);
  EXPECT_EQ(p.PerfValue1, 0);
  EXPECT_EQ(p.PerfValue12, 0);
  for (const auto& s : p.Slots) {
    EXPECT_EQ(s->PatchName, "");
    EXPECT_EQ(s->SlotValue1, 0);
    EXPECT_EQ(s->SlotValue10, 0);
  }

  TPerformanceSettings full;
  random.Performance(full);
  full.Slots[2]->PatchName = "Pad";
  TByteBuffer bytes = EncodePerformanceRecord(full);
  // Removes all of slot 3 and the last values of slot 2. With a four-letter name slot 3 takes 15
  // bytes and the cut is 18, so reading fails after the name "Pad" is already stored.
  bytes.resize(bytes.size() -
               (11 + full.Slots[3]->PatchName.size() + (full.Slots[3]->PatchName.size() < 16)) - 2);
  TMemoryStream s(bytes);
  TPatchChunk c;
  ExpectG2Error([&] { p.Read(s, c); }, "Read error.");
  EXPECT_EQ(p.Slots[1]->PatchName, full.Slots[1]->PatchName);
  EXPECT_EQ(p.Slots[1]->SlotValue4, full.Slots[1]->SlotValue4);
  EXPECT_EQ(p.Slots[2]->PatchName, "Pad");
  EXPECT_EQ(p.Slots[3]->PatchName, "");
}

}  // namespace
