// The patch builder: what it adds is what a G2 would send, counts and all, so that a built patch
// decodes to itself and every count that announces a list agrees with that list.
#include <gtest/gtest.h>

#include "PatchBuilder.h"
#include "PatchCompare.h"
#include "PatchDataTestSupport.h"
#include "PatchWriter.h"

namespace {

TEST(PatchBuilder, CountsFollowTheListsAndTheBuiltPatchDecodesToItself) {
  TPatch patch;
  TPatchBuilder build(patch);
  for (int location = 0; location < 2; ++location) {
    // Three modules in location 0 and four in location 1, so counts mixed up between locations
    // would show.
    for (int m = 0; m < 3 + location; ++m) build.AddModule(location).Value2 = uint8_t(m + 1);
    build.AddCable(location).Value2 = 1;
    build.AddModuleName(location, 1, "Osc");
    // The callback gets the variation first and the parameter second; variation 8 therefore holds
    // 80 to 83.
    build.AddParameters(location, 2, 4, [](int v, int p) { return uint8_t(v * 10 + p); });
    TParamNamesModule& names = build.AddParamNames(location, 2);
    build.AddParamName(names, 0, {"Cutoff"});
    build.AddParamName(names, 3, {"Resonan", "ce"});
  }
  build.AddMorph(4).Value2 = 2;
  for (int k = 0; k < 5; ++k) build.AddKnob();
  build.AddController().Value1 = 7;
  build.Done();

  EXPECT_EQ(patch.ModuleList[1]->ModuleCount, 4);
  EXPECT_EQ(patch.CableList[0]->CableCount, 1);
  EXPECT_EQ(patch.ModuleNames[0]->NameCount, 1);
  EXPECT_EQ(patch.ModuleParameters[0]->SetCount, 1);
  EXPECT_EQ(patch.ModuleParameters[0]->VariationCount, 9);
  EXPECT_EQ(patch.KnobList->KnobCount, 5);
  EXPECT_EQ(patch.ControllerList->ControllerCount, 1);
  const TParamNamesModule& names = *patch.ParamNames[1]->Modules[0];
  EXPECT_EQ(patch.ParamNames[1]->ModuleCount, 1);
  EXPECT_EQ(names.ByteCount, ParamNamesByteCount(names));
  // Two names at seven bytes each, however short their text is.
  EXPECT_EQ(names.Params[1]->NameBytes, 14);

  const TParamSet& set = *patch.ModuleParameters[1]->ParamSets[0];
  ASSERT_EQ(set.Params.size(), 9u);
  EXPECT_EQ(set.Params[8]->VariationIndex, 8);
  EXPECT_EQ(set.Params[8]->Values, (std::vector<uint8_t>{80, 81, 82, 83}));

  // Decoding relies on the counts to know where each list ends, so a wrong one would show up as a
  // difference or an error here.
  auto decoded = NewPatch();
  DecodeBody(*decoded, EncodePatchBody(patch));
  std::string difference;
  EXPECT_TRUE(SamePatch(patch, *decoded, &difference)) << difference;
}

TEST(PatchBuilder, StartsFromAnEmptyPatchAndPacksNamesAsTheG2StoresThem) {
  TPatch patch;
  {
    // Leaves a module and a controller in the patch; constructing the second builder on it has to
    // clear both.
    TPatchBuilder first(patch);
    first.AddModule(0);
    first.AddController();
    first.Done();
  }
  TPatchBuilder again(patch);
  EXPECT_TRUE(patch.ModuleList[0]->Modules.empty());
  EXPECT_TRUE(patch.ControllerList->Controllers.empty());
  again.Done();
  EXPECT_EQ(patch.ControllerList->ControllerCount, 0);

  // Seven characters are packed as three, three and one, first character in the highest byte:
  // "ABC" becomes 0x414243 and 'G' alone 0x47.
  const auto name = TPatchBuilder::PackedName("ABCDEFGH");  // the eighth is not kept
  EXPECT_EQ(name->Value1, 0x414243u);
  EXPECT_EQ(name->Value2, 0x444546u);
  EXPECT_EQ(name->Value3, 0x47u);
  // Places beyond the end of a short name are filled with zeros.
  const auto shorter = TPatchBuilder::PackedName("Lvl");
  EXPECT_EQ(shorter->Value1, 0x4C766Cu);
  EXPECT_EQ(shorter->Value2, 0u);
  EXPECT_EQ(shorter->Value3, 0u);
}

}  // namespace
