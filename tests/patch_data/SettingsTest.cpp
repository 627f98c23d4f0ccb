#include "PatchDataTestSupport.h"

namespace {

constexpr int GroupValues[7] = {16, 2, 2, 2, 3, 4, 2};

// A settings body (after the location): 8, 8 bits, then per group an 8- and 7-bit header and
// one record per index in Order: index 8 bits, values 7 bits each, value = Base(v) + position.
TFixture SettingsBody(int Count, const std::vector<int>& Order, int Base = 0) {
  TFixture f;
  f.Bits(7, 8).Bits(Count, 8);
  for (int g = 0; g < 7; ++g) {
    f.Bits(g + 1, 8).Bits(GroupValues[g], 7);
    for (int v : Order) {
      f.Bits(v, 8);
      for (int i = 0; i < GroupValues[g]; ++i) f.Bits((Base + v * 10 + i) & 0x7F, 7);
    }
  }
  return f;
}

void Read(TPatchSettings& s, const TFixture& f) {
  TMemoryStream stream = f.Stream();
  TPatchChunk c;
  s.Read(stream, c);
}

TEST(PatchSettings, NineVariationsFillEveryField) {
  TPatchSettings s;
  const TFixture f = SettingsBody(9, {8, 0, 1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(f.W.BitCount(), 121u + 273u * 9);
  Read(s, f);
  EXPECT_EQ(s.GroupCount, 7);
  EXPECT_EQ(s.VariationCount, 9);
  ASSERT_EQ(s.Variations.size(), 9u);
  // Group 1 for variation 3: Dials of morphs 0..7, then Modes of morphs 0..7.
  EXPECT_EQ(s.Morphs[0]->Dials[3], 30);
  EXPECT_EQ(s.Morphs[7]->Dials[3], 37);
  EXPECT_EQ(s.Morphs[0]->Modes[3], 38);
  EXPECT_EQ(s.Morphs[7]->Modes[3], 45);
  EXPECT_EQ(s.Morphs[5]->Dials[8], 85);
  const TVariation& v = *s.Variations[4];
  EXPECT_EQ((std::array<int, 15>{v.PatchVolume, v.VolumeAux, v.GlideType, v.GlideSpeed, v.Bend,
                                 v.BendRange, v.VibratoMod, v.VibratoDepth, v.VibratoRate,
                                 v.Arpeggiator, v.ArpSpeed, v.ArpDirection, v.ArpOctaves,
                                 v.OctaveShift, v.SustainPedal}),
            (std::array<int, 15>{40, 41, 40, 41, 40, 41, 40, 41, 42, 40, 41, 42, 43, 40, 41}));
}

TEST(PatchSettings, GrowingAddsZeroedVariationsAndTheTenthHasNoMorphColumn) {
  TPatchSettings s;
  s.Variations[2]->PatchVolume = 99;
  TVariation* kept = s.Variations[2].get();
  const TFixture f = SettingsBody(10, {9, 0, 1, 3, 4, 5, 6, 7, 8, 9});  // 2 has no record
  Read(s, f);
  ASSERT_EQ(s.Variations.size(), 10u);
  EXPECT_EQ(s.Variations[2].get(), kept);
  EXPECT_EQ(s.Variations[2]->PatchVolume, 99);
  EXPECT_EQ(s.Variations[9]->SustainPedal, 91);
  EXPECT_EQ(s.Morphs[0]->Dials[8], 80);  // index 9's group-1 records were consumed, not stored
}

TEST(PatchSettings, ZeroVariationsReadOnlyTheHeaders) {
  TPatchSettings s;
  const TFixture f = SettingsBody(0, {});
  Read(s, f);
  ASSERT_EQ(f.W.BitCount(), 121u);
  EXPECT_TRUE(s.Variations.empty());
}

TEST(PatchSettings, RecordsOutsideTheListAreConsumedAndDropped) {
  TPatchSettings s;
  // Four variations: records for 4, 200 and 8 name no variation; 8 still names a morph column.
  TFixture f = SettingsBody(4, {0, 4, 200, 8}, 1);
  f.Bits(0x5A, 7);  // a field after the section, to show the reader stayed in step
  TMemoryStream stream = f.Stream();
  TPatchChunk c;
  s.Read(stream, c);
  EXPECT_EQ(c.ReadBits(stream, 7), 0x5Au);
  ASSERT_EQ(s.Variations.size(), 4u);
  EXPECT_EQ(s.Variations[0]->PatchVolume, 1);
  EXPECT_EQ(s.Variations[1]->PatchVolume, 0);
  EXPECT_EQ(s.Morphs[0]->Dials[8], 81);
  EXPECT_EQ(s.Morphs[0]->Dials[4], 41);
}

TEST(PatchSettings, InitKeepsVariationsAndMorphs) {
  TPatchSettings s;
  Read(s, SettingsBody(9, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
  s.Init();
  EXPECT_EQ(s.GroupCount, 0);
  EXPECT_EQ(s.VariationCount, 0);
  ASSERT_EQ(s.Variations.size(), 9u);
  EXPECT_EQ(s.Variations[8]->PatchVolume, 80);
  EXPECT_EQ(s.Morphs[1]->Dials[1], 11);
}

TEST(PatchSettings, CarryOverFromOnePatchToTheNext) {
  auto p = NewPatch();
  p->PatchSettings->Variations[5]->OctaveShift = 4;
  p->PatchSettings->Variations[5]->MorphParams.push_back(std::make_unique<TMorphParameter>());
  p->PatchSettings->Morphs[7]->Name = "Custom";
  p->ControllerList->Controllers.push_back(std::make_unique<TController>());
  p->ControllerList->ControllerCount = 1;
  p->Init();
  // A body without settings, morph and controller sections: their earlier values stay, while
  // the morph labels go back to the defaults.
  TFixture next;
  next.Begin(0x62).Bits(0, 16).End();
  DecodeBody(*p, next.Buffer());
  EXPECT_EQ(p->PatchSettings->Variations[5]->OctaveShift, 4);
  EXPECT_EQ(p->PatchSettings->Variations[5]->MorphParams.size(), 1u);
  EXPECT_EQ(p->PatchSettings->Morphs[7]->Name, "G.Wh 2");
  EXPECT_EQ(p->ControllerList->Controllers.size(), 1u);
}

TEST(PatchSettings, CutShortKeepsWhatWasStored) {
  TFixture f;
  f.Bits(1, 8).Bits(9, 8).Bits(1, 8).Bits(16, 7).Bits(2, 8);
  for (int i = 0; i < 16; ++i) f.Bits(100 + i, 7);
  TPatchSettings s;
  TMemoryStream stream = f.Stream();
  TPatchChunk c;
  ExpectG2Error([&] { s.Read(stream, c); }, "Read error.");
  EXPECT_EQ(s.Morphs[7]->Modes[2], 115);
  EXPECT_EQ(s.Variations.size(), 9u);
}

}  // namespace
