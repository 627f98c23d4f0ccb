// The bit map of a decode: a fixture whose every field's place is known from how it was written,
// every bit of random patches covered exactly once, and the map of a decode that fails.
#include <gmock/gmock.h>

#include "BitMap.h"
#include "BitMapSupport.h"
#include "BitMapText.h"
#include "PatchDataTestSupport.h"
#include "PatchTexts.h"

namespace {

using ::testing::HasSubstr;

// A description, a module list with one module (whose last byte keeps six bits unread), a
// padding entry, patch notes kept raw, and two closing bytes no chunk claims.
TByteBuffer FixtureBody() {
  TFixture f;
  f.Begin(G2::ChunkPatchDescription).Bytes({1, 2, 3, 4, 5, 6, 7});
  f.Bits(9, 5).Bits(10, 5).Bits(600, 14).Bits(2, 3).Bits(0x55, 7).Bits(1, 2);
  f.Bits(3, 8).Bits(0, 8).Bits(0xABC, 12).End();
  f.Begin(G2::ChunkModuleList).Bits(1, 2).Bits(1, 8);
  f.Bits(97, 8).Bits(1, 8).Bits(5, 7).Bits(6, 7).Bits(0, 8).Bits(0, 8).Bits(1, 4).Bits(42, 6);
  f.End();
  TByteBuffer body = f.Buffer();
  for (uint8_t b : {G2::ChunkPadding, uint8_t{0}, G2::ChunkPatchNotes, uint8_t{0}, uint8_t{2},
                    uint8_t{'h'}, uint8_t{'i'}, uint8_t{0xAB}, uint8_t{0xCD}})
    body.push_back(b);
  return body;
}

struct TExpected {
  const char* Path;
  uint32_t Bit;
  uint32_t Width;
  uint32_t Value;  // for fields; unread and raw ranges hold none
  TBitKind Kind = TBitKind::Field;
};

TEST(BitMap, FixtureFieldsStandWhereTheyWereWritten) {
  TPatch patch;
  const TBitMap map = MapPatchBody(FixtureBody(), patch);
  ASSERT_FALSE(map.Failed) << map.Failure;
  ExpectCoversBody(map);

  // Offsets counted by hand from the fixture's writing: 3 header bytes, then the fields.
  const std::vector<TExpected> expected = {
      {"Chunks[0].Id", 0, 8, 0x21},
      {"Chunks[0].Size", 8, 16, 15},
      {"PatchDescription.HeadBytes[0]", 24, 8, 1},
      {"PatchDescription.HeadBytes[6]", 72, 8, 7},
      {"PatchDescription.Value1", 80, 5, 9},
      {"PatchDescription.Value3", 90, 14, 600},
      {"PatchDescription.Flags[0]", 107, 1, 1},
      {"PatchDescription.Flags[1]", 108, 1, 0},
      {"PatchDescription.Value7", 132, 12, 0xABC},
      {"Chunks[1].Id", 144, 8, 0x4A},
      {"Chunks[1].Size", 152, 16, 9},
      {"Chunks[1].Location", 168, 2, 1},
      {"ModuleList[1].ModuleCount", 170, 8, 1},
      {"ModuleList[1].Modules[0].Value1", 178, 8, 97},
      {"ModuleList[1].Modules[0].Value4", 201, 7, 6},
      {"ModuleList[1].Modules[0].Values.Count", 224, 4, 1},
      {"ModuleList[1].Modules[0].Values[0]", 228, 6, 42},
      {"Chunks[1].Unread", 234, 6, 0, TBitKind::Unread},
      {"Chunks[2].Id", 240, 8, 0x2D},
      {"Chunks[2].Filler", 248, 8, 0},
      {"Chunks[3].Id", 256, 8, 0x6F},
      {"Chunks[3].Size", 264, 16, 2},
      {"PatchNotes", 280, 16, 0, TBitKind::Raw},
      {"Unread", 296, 16, 0, TBitKind::Unread},
  };
  for (const TExpected& e : expected) {
    SCOPED_TRACE(e.Path);
    const TBitField* field = FindField(map, e.Path);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Bit, e.Bit);
    EXPECT_EQ(field->Width, e.Width);
    EXPECT_EQ(field->Kind, e.Kind);
    if (e.Kind == TBitKind::Field) {
      EXPECT_EQ(field->Raw, e.Value);
    }
  }
  ASSERT_EQ(map.Chunks.size(), 4u);
  EXPECT_EQ(map.Chunks[1].Location, 1);
  EXPECT_EQ(map.Chunks[1].End, 240u);
  EXPECT_EQ(map.ChunkBit(*FindField(map, "ModuleList[1].ModuleCount")), 26u);
  EXPECT_EQ(FindField(map, "Unread")->Chunk, -1);

  // The table shows a field's place as byte.bit in the body and in its chunk, one line a field
  // with the header first.
  const std::string table = BitMapTable(map);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), static_cast<long>(map.Fields.size()) + 1);
  EXPECT_THAT(table, ::testing::ContainsRegex(
                         "\nModuleList\\[1\\]\\.Modules\\[0\\]\\.Values\\[0\\] +0x4A/1 +28\\.4 +"
                         "10\\.4 +6 +101010 +42\n"));
  EXPECT_THAT(table, ::testing::ContainsRegex(
                         "\nPatchNotes +0x6F +35\\.0 +3\\.0 +16 +0110100001101001 +raw\n"));
}

// What the map records is what the plain decode reads: the same patch comes out, and every bit
// of the body is accounted for once, over random patches of every section.
TEST(BitMap, RandomPatchesDecodeAlikeAndAreCoveredOnce) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    auto source = NewPatch();
    TRandomPatch(seed).Whole(*source);
    const TByteBuffer body = EncodePatchBody(*source);
    auto plain = NewPatch();
    DecodeBody(*plain, body);
    auto mapped = NewPatch();
    const TBitMap map = MapPatchBody(body, *mapped);
    ASSERT_FALSE(map.Failed) << map.Failure;
    std::string difference;
    EXPECT_TRUE(SamePatch(*plain, *mapped, &difference)) << difference;
    ExpectCoversBody(map);
  }
}

TEST(BitMap, HandShapedSectionsGetTheirMeaningfulPaths) {
  auto source = NewPatch();
  TRandomPatch(7).Whole(*source);
  source->PatchSettings->Variations[2]->Arpeggiator = 1;
  TPatch patch;
  const TBitMap map = MapPatchBody(EncodePatchBody(*source), patch);
  ASSERT_FALSE(map.Failed);
  const TBitField* arp = FindField(map, "PatchSettings.Variations[2].Arpeggiator");
  ASSERT_NE(arp, nullptr);
  EXPECT_EQ(arp->Raw, 1u);
  EXPECT_NE(FindField(map, "PatchSettings.Morphs[7].Modes[0]"), nullptr);
  EXPECT_NE(FindField(map, "PatchSettings.Groups[6].Records[0].Variation"), nullptr);
  EXPECT_NE(FindField(map, "MorphNames.Labels[0].Length"), nullptr);
}

TEST(BitMap, AFailedDecodeKeepsTheMapUpToTheFailingField) {
  TByteBuffer body = FixtureBody();
  body.resize(26);  // the module list stops inside its first module, after Value4
  TPatch patch;
  const TBitMap map = MapPatchBody(body, patch);
  ASSERT_TRUE(map.Failed);
  EXPECT_EQ(map.Failure, PatchTexts::ReadError);
  EXPECT_EQ(map.FailurePath, "ModuleList[1].Modules[0].Value5");
  EXPECT_EQ(map.FailureBit, 208u);
  ExpectCoversBody(map);
  EXPECT_EQ(map.Path(map.Fields.back()), "ModuleList[1].Modules[0].Value4");
  EXPECT_THAT(BitMapTable(map), HasSubstr("\ndecoding stopped at 26.0 "
                                          "(ModuleList[1].Modules[0].Value5): Read error.\n"));

  // A chunk no section knows fails at its id; a body without a description is no patch.
  TByteBuffer unknown = FixtureBody();
  unknown[18] = 0x99;
  const TBitMap second = MapPatchBody(unknown, patch);
  EXPECT_EQ(second.FailurePath, "Chunks[1].Id");
  EXPECT_EQ(second.FailureBit, 144u);
  ExpectCoversBody(second);
  // Its body, as long as its header says, is its unread tail; what follows belongs to no chunk.
  const TBitField* tail = FindField(second, "Chunks[1].Unread");
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail->Bit, 168u);
  EXPECT_EQ(tail->Width, 72u);
  EXPECT_EQ(second.Fields.back().Chunk, -1);
  const TBitMap notPatch = MapPatchBody({G2::ChunkPatchNotes, 0, 1, 'x'}, patch);
  EXPECT_EQ(notPatch.Failure, NotAPatchBody);
  ExpectCoversBody(notPatch);
}

TEST(BitMap, PerformanceRecordsAreMappedToo) {
  TPerformanceSettings source;
  TRandomPatch(3).Performance(source);
  TPerformanceSettings decoded;
  const TBitMap map = MapPerformanceBody(EncodePerformanceRecord(source), decoded);
  ASSERT_FALSE(map.Failed) << map.Failure;
  ExpectCoversBody(map);
  EXPECT_TRUE(SamePerformance(source, decoded));
  EXPECT_NE(FindField(map, "Slots[3].PatchName[0]"), nullptr);
}

TEST(BitMap, TheTreeListsEveryFieldOnceUnderItsNode) {
  auto source = NewPatch();
  TRandomPatch(11).Whole(*source);
  TPatch patch;
  TBitMap map = MapPatchBody(EncodePatchBody(*source), patch);
  map.BuildTree();
  std::vector<int> seen(map.Fields.size(), 0);
  std::vector<int32_t> pending{0};
  while (!pending.empty()) {
    const int32_t node = pending.back();
    pending.pop_back();
    for (int32_t child : map.Children[static_cast<size_t>(node)]) {
      if (child >= 0) {
        EXPECT_EQ(map.Nodes[static_cast<size_t>(child)].Parent, node);
        pending.push_back(child);
      } else {
        EXPECT_EQ(map.Fields[static_cast<size_t>(-1 - child)].Node, node);
        ++seen[static_cast<size_t>(-1 - child)];
      }
    }
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
  // Variations are read group by group, yet each is one node.
  int variations = 0;
  for (const TBitNode& node : map.Nodes)
    if (std::string_view(node.Name) == "Variations") ++variations;
  EXPECT_EQ(variations, source->PatchSettings->VariationCount);
}

}  // namespace
