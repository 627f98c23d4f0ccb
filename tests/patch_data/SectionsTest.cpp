// Modules, cables, parameters and morph parameters, read from bodies written field by field.
#include "PatchDataTestSupport.h"

namespace {

// Reads a section body that starts at the stream's first bit (after the location, which the
// dispatcher reads) and reports how many bytes the reader fetched.
template <typename T>
int64_t ReadSection(T& Section, const TFixture& F) {
  // The chunk is new for each call, so bit reading starts at the first bit with nothing left over
  // from an earlier section. Section is the caller's object, so what was stored before a throw can
  // still be checked.
  TMemoryStream s = F.Stream();
  TPatchChunk c;
  Section.Read(s, c);
  return s.GetPosition();
}

TEST(ModuleList, CountThenModulesWithoutAlignment) {
  // count 2, then module: 8, 8, 7, 7, 8, 8 bits, 3 values of 6 bits; module: no values.
  TFixture f;
  f.Bits(2, 8);
  f.Bits(11, 8).Bits(12, 8).Bits(100, 7).Bits(127, 7).Bits(15, 8).Bits(16, 8).Bits(3, 4);
  f.Bits(1, 6).Bits(32, 6).Bits(63, 6);
  f.Bits(21, 8).Bits(22, 8).Bits(23, 7).Bits(24, 7).Bits(25, 8).Bits(26, 8).Bits(0, 4);
  // The first module takes 50 bits of fixed fields plus 3 × 6 bits of values, which is 68. The
  // second has only the 50.
  ASSERT_EQ(f.W.BitCount(), 8u + 68u + 50u);
  TModuleList l;
  // The position counts whole bytes: 126 bits end inside the sixteenth byte. Aligning each module
  // to a byte would take 8 + 72 + 56 bits, which is 17 bytes.
  EXPECT_EQ(ReadSection(l, f), 16);
  ASSERT_EQ(l.ModuleCount, 2);
  ASSERT_EQ(l.Modules.size(), 2u);
  const TModule& m = *l.Modules[0];
  EXPECT_EQ((std::array<int, 6>{m.Value1, m.Value2, m.Value3, m.Value4, m.Value5, m.Value6}),
            (std::array<int, 6>{11, 12, 100, 127, 15, 16}));
  EXPECT_EQ(m.Values, (std::vector<uint8_t>{1, 32, 63}));
  EXPECT_EQ(l.Modules[1]->Value6, 26);
  EXPECT_TRUE(l.Modules[1]->Values.empty());

  // Init must drop the modules as well as the count, so that the two keep agreeing.
  l.Init();
  EXPECT_EQ(l.ModuleCount, 0);
  EXPECT_TRUE(l.Modules.empty());
}

TEST(CableList, HeaderIsThreeBytesAndEachCableFour) {
  // location 2 bits (taken by the dispatcher), 12, 10 bits; cables: 3, 8, 6, 1, 8, 6 bits.
  TFixture f;
  f.Begin(0x52).Bits(1, 2).Bits(0x123, 12).Bits(2, 10);
  f.Bits(5, 3).Bits(200, 8).Bits(40, 6).Bits(1, 1).Bits(201, 8).Bits(41, 6);
  f.Bits(2, 3).Bits(7, 8).Bits(8, 6).Bits(0, 1).Bits(9, 8).Bits(10, 6).End();
  // The three parts are the chunk header, the section header (2 + 12 + 10 = 24 bits) and two
  // cables of 3 + 8 + 6 + 1 + 8 + 6 = 32 bits each.
  ASSERT_EQ(f.Buffer().size(), 3u + 3u + 8u);
  auto p = NewPatch();
  DecodeBody(*p, f.Buffer());
  // The location bits hold 1, so the dispatcher has to fill the second list.
  const TCableList& l = *p->CableList[1];
  EXPECT_EQ(l.Value1, 0x123);
  ASSERT_EQ(l.CableCount, 2);
  const TCable& c = *l.Cables[0];
  EXPECT_EQ((std::array<int, 6>{c.Value1, c.Value2, c.Value3, c.Value4, c.Value5, c.Value6}),
            (std::array<int, 6>{5, 200, 40, 1, 201, 41}));
  EXPECT_EQ(l.Cables[1]->Value6, 10);
}

TEST(CableList, FullCountOf1023) {
  TFixture f;
  // 1023 is the largest count 10 bits can hold. The header is 22 bits here because the location is
  // left out, so each cable starts inside a byte.
  f.Bits(0, 12).Bits(1023, 10);
  for (int i = 0; i < 1023; ++i)
    f.Bits(i & 7, 3).Bits(i & 0xFF, 8).Bits(0, 6).Bits(1, 1).Bits(0, 8).Bits(0, 6);
  TCableList l;
  ReadSection(l, f);
  ASSERT_EQ(l.Cables.size(), 1023u);
  // The field is 8 bits wide, so the last cable holds 1022 & 0xFF = 254.
  EXPECT_EQ(l.Cables[1022]->Value2, 1022 & 0xFF);
  l.Init();
  EXPECT_EQ(l.CableCount, 0);
  EXPECT_TRUE(l.Cables.empty());
}

TEST(ModuleList, ListCutShortKeepsItsLengthWithEmptyEntries) {
  TFixture f;
  f.Bits(4, 8);
  f.Bits(1, 8).Bits(2, 8).Bits(3, 7).Bits(4, 7).Bits(5, 8).Bits(6, 8).Bits(0, 4);
  f.Bits(9, 8);  // the second module stops after its first field
  TModuleList l;
  // 8 + 50 + 8 = 66 bits are written. At most 6 bits remain in the ninth byte, too few for the
  // 8-bit field that comes next.
  EXPECT_THROW(ReadSection(l, f), EG2Error);
  // The list takes its full length from the count before any module is read, so a failed read
  // leaves null entries that code walking the list must expect.
  ASSERT_EQ(l.Modules.size(), 4u);
  EXPECT_EQ(l.Modules[0]->Value6, 6);
  // A module is in the list before its fields are read, so the one that failed stays there, partly
  // filled.
  ASSERT_NE(l.Modules[1], nullptr);
  EXPECT_EQ(l.Modules[1]->Value1, 9);
  EXPECT_EQ(l.Modules[2], nullptr);
  EXPECT_EQ(l.Modules[3], nullptr);
  // Init has to cope with the null entries too.
  l.Init();
  EXPECT_TRUE(l.Modules.empty());
}

TEST(ModuleList, SecondChunkForALocationReplacesTheFirst) {
  TFixture f;
  f.Begin(0x4A).Bits(0, 2).Bits(2, 8);
  for (int i = 0; i < 2; ++i)
    f.Bits(1, 8).Bits(1, 8).Bits(1, 7).Bits(1, 7).Bits(1, 8).Bits(1, 8).Bits(0, 4);
  f.End();
  f.Begin(0x4A)
      .Bits(0, 2)
      .Bits(1, 8)
      .Bits(7, 8)
      .Bits(0, 8)
      .Bits(0, 7)
      .Bits(0, 7)
      .Bits(0, 8)
      .Bits(0, 8)
      .Bits(0, 4)
      .End();
  auto p = NewPatch();
  DecodeBody(*p, f.Buffer());
  // Appending would give three modules. The value 7 occurs only in the second chunk, so it shows
  // which one was kept.
  ASSERT_EQ(p->ModuleList[0]->Modules.size(), 1u);
  EXPECT_EQ(p->ModuleList[0]->Modules[0]->Value1, 7);
}

TEST(ModuleParameters, CountsFlowDownward) {
  // SetCount 2, VariationCount 2; set: index 8, count 7; entries: variation 8, values 7 bits.
  TFixture f;
  f.Bits(2, 8).Bits(2, 8);
  f.Bits(30, 8).Bits(3, 7);
  f.Bits(0, 8).Bits(1, 7).Bits(2, 7).Bits(3, 7);
  f.Bits(5, 8).Bits(127, 7).Bits(126, 7).Bits(125, 7);
  f.Bits(31, 8).Bits(0, 7).Bits(1, 8).Bits(0, 8);  // ParamCount 0: entries of 8 bits
  // Each entry of the first set takes 8 + 3 × 7 = 29 bits after the set's 15-bit header.
  // VariationCount from the section header sets the number of entries in every set, and ParamCount
  // from the set header the number of values in each entry.
  ASSERT_EQ(f.W.BitCount(), 16u + (15 + 2 * 29) + (15 + 16));
  TModuleParameters mp;
  ReadSection(mp, f);
  ASSERT_EQ(mp.ParamSets.size(), 2u);
  const TParamSet& s0 = *mp.ParamSets[0];
  // Sets and entries point back to their parents, so these links must name the very objects that
  // hold them, not copies.
  EXPECT_EQ(s0.ModuleParameters, &mp);
  EXPECT_EQ(s0.ModuleIndex, 30);
  EXPECT_EQ(s0.ParamCount, 3);
  ASSERT_EQ(s0.Params.size(), 2u);
  EXPECT_EQ(s0.Params[0]->ParamSet, &s0);
  EXPECT_EQ(s0.Params[0]->Values, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(s0.Params[1]->VariationIndex, 5);  // kept as read, not used to place the entry
  EXPECT_EQ(s0.Params[1]->Values, (std::vector<uint8_t>{127, 126, 125}));
  const TParamSet& s1 = *mp.ParamSets[1];
  ASSERT_EQ(s1.Params.size(), 2u);
  EXPECT_TRUE(s1.Params[1]->Values.empty());
  EXPECT_EQ(s1.Params[1]->VariationIndex, 0);

  mp.Init();
  EXPECT_EQ(mp.SetCount, 0);
  EXPECT_EQ(mp.VariationCount, 0);
  EXPECT_TRUE(mp.ParamSets.empty());
}

TEST(ModuleParameters, EmptySectionsAndTheLargestSet) {
  {
    TFixture f;
    // With no sets, the variation count of 9 has nothing to apply to, and only the 16 header bits
    // are read.
    f.Bits(0, 8).Bits(9, 8);
    TModuleParameters mp;
    EXPECT_EQ(ReadSection(mp, f), 2);
    EXPECT_TRUE(mp.ParamSets.empty());
  }
  {
    TFixture f;
    f.Bits(3, 8).Bits(0, 8);
    // A ParamCount of 5 with no variations adds no bits: each set is just its 15-bit header.
    for (int i = 0; i < 3; ++i) f.Bits(i, 8).Bits(5, 7);
    TModuleParameters mp;
    EXPECT_EQ(ReadSection(mp, f), 8);  // 16 + 3 × 15 bits
    EXPECT_TRUE(mp.ParamSets[2]->Params.empty());
  }
  {
    TFixture f;
    // 127 is the largest ParamCount 7 bits can hold. Each entry is then 8 + 127 × 7 = 897 bits.
    f.Bits(1, 8).Bits(9, 8).Bits(0, 8).Bits(127, 7);
    for (int v = 0; v < 9; ++v) {
      f.Bits(v, 8);
      for (int i = 0; i < 127; ++i) f.Bits(i, 7);
    }
    ASSERT_EQ(f.W.BitCount(), 16u + 15 + 9 * (8 + 889));
    TModuleParameters mp;
    ReadSection(mp, f);
    EXPECT_EQ(mp.ParamSets[0]->Params[8]->Values[126], 126);
  }
}

TEST(ModuleParameters, CutShortLeavesEmptyTrailingEntries) {
  TFixture f;
  f.Bits(3, 8).Bits(4, 8).Bits(1, 8).Bits(2, 7).Bits(0, 8).Bits(5, 7);  // stops inside a TParams
  TModuleParameters mp;
  // 46 bits are written, so at most 2 remain in the sixth byte, too few for the second 7-bit
  // value.
  EXPECT_THROW(ReadSection(mp, f), EG2Error);
  ASSERT_EQ(mp.ParamSets.size(), 3u);
  ASSERT_EQ(mp.ParamSets[0]->Params.size(), 4u);
  ASSERT_NE(mp.ParamSets[0]->Params[0], nullptr);
  // Values already has the length ParamCount asks for, though only the first value was read.
  EXPECT_EQ(mp.ParamSets[0]->Params[0]->Values.size(), 2u);
  EXPECT_EQ(mp.ParamSets[0]->Params[1], nullptr);
  EXPECT_EQ(mp.ParamSets[1], nullptr);
  mp.Init();
  EXPECT_TRUE(mp.ParamSets.empty());
}

// Writes a morph block: index 4, Value1 4, six bytes, Value3 4, count 8, records, Value6 4.
void MorphBlock(TFixture& f, uint8_t v, uint8_t tag, int records) {
  // The fields derive from tag so that each block can be recognised: 0x35 gives Value1 5, a first
  // byte of 0x35, Value3 6 and Value6 7. Without records a block is 72 bits.
  f.Bits(v, 4)
      .Bits(tag & 15, 4)
      .Bytes({tag, 2, 3, 4, 5, 6})
      .Bits((tag + 1) & 15, 4)
      .Bits(records, 8);
  // A record is 2 + 8 + 7 + 4 + 8 = 29 bits. The third and fifth fields change with i, which makes
  // the order of records visible.
  for (int i = 0; i < records; ++i)
    f.Bits(3, 2).Bits(tag, 8).Bits(100 + i, 7).Bits(9, 4).Bits(i, 8);
  f.Bits((tag + 2) & 15, 4);
}

TEST(MorphParameters, BlocksFillTheVariationsAndTheLastBlockValuesStand) {
  TPatchSettings settings;
  // Variations 4 and 6 start with one record each, to tell a variation whose block has no records
  // from one that no block names.
  settings.Variations[4]->MorphParams.push_back(std::make_unique<TMorphParameter>());
  settings.Variations[6]->MorphParams.push_back(std::make_unique<TMorphParameter>());
  TMorphParameters m(&settings);
  TFixture f;
  f.Bits(2, 8).Bits(7, 4).Bits(0xABCDE, 20);
  MorphBlock(f, 3, 0x21, 2);
  MorphBlock(f, 4, 0x35, 0);
  ASSERT_EQ(f.W.BitCount(), 32u + (72 + 2 * 29) + 72);
  ReadSection(m, f);
  EXPECT_EQ(m.VariationCount, 2);
  EXPECT_EQ(m.Value4, 7);
  EXPECT_EQ(m.Value5, 0xABCDE);
  // The section has one set of these fields for all blocks, so the second block (tag 0x35)
  // overwrites what the first (tag 0x21) stored.
  EXPECT_EQ(m.Value1, 0x5);
  EXPECT_EQ(m.Value2, (std::array<uint8_t, 6>{0x35, 2, 3, 4, 5, 6}));
  EXPECT_EQ(m.Value3, 0x6);
  EXPECT_EQ(m.Value6, 0x7);
  ASSERT_EQ(settings.Variations[3]->MorphParams.size(), 2u);
  const TMorphParameter& r = *settings.Variations[3]->MorphParams[1];
  EXPECT_EQ((std::array<int, 5>{r.Value1, r.Value2, r.Value3, r.Value4, r.Value5}),
            (std::array<int, 5>{3, 0x21, 101, 9, 1}));
  // A block replaces its variation's records even when it brings none.
  EXPECT_TRUE(settings.Variations[4]->MorphParams.empty());
  EXPECT_EQ(settings.Variations[6]->MorphParams.size(), 1u);  // named by no block: kept

  m.Init();
  EXPECT_EQ(m.VariationCount, 0);
  EXPECT_EQ(m.Value5, 0);
  EXPECT_EQ(m.Value2, (std::array<uint8_t, 6>{}));
  // The records belong to the settings, not to this section, so Init leaves them alone.
  EXPECT_EQ(settings.Variations[3]->MorphParams.size(), 2u);
}

TEST(MorphParameters, BlockNamingNoVariationIsConsumedAndDropped) {
  TPatchSettings settings;  // nine variations
  TMorphParameters m(&settings);
  TFixture f;
  f.Bits(3, 8).Bits(0, 4).Bits(0, 20);
  // The nine variations have indexes 0 to 8, so 9 is the first index past the end and 15 the
  // largest that 4 bits can hold.
  MorphBlock(f, 9, 0x11, 3);
  MorphBlock(f, 15, 0x12, 1);
  // This block is read correctly only if the two before it were consumed to the last bit, 72 + 3 ×
  // 29 = 159 for the first.
  MorphBlock(f, 8, 0x13, 1);
  ReadSection(m, f);
  for (const auto& v : settings.Variations) {
    if (v.get() == settings.Variations[8].get()) continue;
    EXPECT_TRUE(v->MorphParams.empty());
  }
  // An index past the end must not make the list grow.
  ASSERT_EQ(settings.Variations.size(), 9u);
  ASSERT_EQ(settings.Variations[8]->MorphParams.size(), 1u);
  EXPECT_EQ(settings.Variations[8]->MorphParams[0]->Value2, 0x13);
  EXPECT_EQ(m.Value2[0], 0x13);
}

}  // namespace
