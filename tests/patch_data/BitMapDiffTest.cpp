// The field-by-field comparison of two decodes: lists aligned on their items, so that one
// inserted, removed or moved item is one change.
#include <gmock/gmock.h>

#include <functional>

#include "BitMapDiff.h"
#include "PatchBuilder.h"
#include "PatchDataTestSupport.h"

namespace {

// Four modules with their parameters, three cables, a few knobs; Edit changes the patch before
// the builder sets its counts.
TByteBuffer Body(const std::function<void(TPatch&, TPatchBuilder&)>& Edit = {}) {
  TPatch patch;
  TPatchBuilder build(patch);
  for (int m = 0; m < 4; ++m) {
    TModule& module = build.AddModule(0);
    // Every module gets its own values (Value1 runs 10, 11, 12, 13), so the diff can tell which
    // item is which after an edit shifts the indexes. Equal modules would leave an insertion or a
    // move ambiguous.
    module.Value1 = static_cast<uint8_t>(10 + m);
    module.Value2 = static_cast<uint8_t>(m + 1);
    module.Value3 = static_cast<uint8_t>(m);
    build.AddParameters(0, static_cast<uint8_t>(m + 1), 3,
                        [m](int variation, int param) { return (m + variation + param) % 128; });
  }
  for (int c = 0; c < 3; ++c) {
    TCable& cable = build.AddCable(0);
    cable.Value2 = static_cast<uint8_t>(c + 1);
    cable.Value5 = static_cast<uint8_t>(c + 2);
  }
  for (int k = 0; k < 4; ++k) build.AddKnob().Assigned = k % 2;
  // An empty function tests false and is skipped, so Body() and the "equal" case encode the same
  // patch.
  if (Edit) Edit(patch, build);
  return EncodePatchBody(build.Done());
}

// "kind path" for each change, with A's path -> B's where they differ.
std::vector<std::string> Changes(const TByteBuffer& BodyA, const TByteBuffer& BodyB) {
  TPatch a, b;
  TBitMap mapA = MapPatchBody(BodyA, a), mapB = MapPatchBody(BodyB, b);
  mapA.BuildTree();
  mapB.BuildTree();
  std::vector<std::string> lines;
  for (const TBitChange& change : DiffBitMaps(mapA, mapB).Changes) {
    // Indexed by the number of the change's Kind, so these words must stand in the enumerators'
    // order.
    static const char* const Kinds[] = {"changed", "added", "removed", "moved"};
    // A field index wins over a node index, and 0 is valid for both. When both are negative the
    // side has no such item and the path is empty, as for A in an addition.
    auto path = [](const TBitMap& map, int32_t field, int32_t node) {
      return field >= 0  ? map.Path(map.Fields[static_cast<size_t>(field)])
             : node >= 0 ? map.NodePath(node)
                         : std::string();
    };
    const std::string pa = path(mapA, change.FieldA, change.NodeA);
    const std::string pb = path(mapB, change.FieldB, change.NodeB);
    std::string line =
        std::string(Kinds[static_cast<int>(change.Kind)]) + " " + (pa.empty() ? pb : pa);
    // Only a change whose two sides stand at different places gets the arrow, such as a moved
    // module; an addition shows B's path alone.
    if (!pa.empty() && !pb.empty() && pa != pb) line += " -> " + pb;
    lines.push_back(line);
  }
  // The expected lists are compared element by element, so sorting keeps them independent of the
  // order in which the diff reports its changes.
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct TCase {
  const char* Name;
  std::function<void(TPatch&, TPatchBuilder&)> Edit;
  std::vector<std::string> Expected;  // sorted
};

TEST(BitMapDiff, ListsAreAlignedOnTheirItems) {
  const std::vector<TCase> cases = {
      {"equal", {}, {}},
      {"one field",
       [](TPatch& p, TPatchBuilder&) { p.ModuleList[0]->Modules[2]->Value3 = 9; },
       {"changed ModuleList[0].Modules[2].Value3"}},
      {"inserted module",
       [](TPatch& p, TPatchBuilder&) {
         auto& modules = p.ModuleList[0]->Modules;
         auto module = std::make_unique<TModule>();
         module->Value1 = 99;
         // Value1 now runs 10, 99, 11, 12, 13. The three modules behind the new one have shifted
         // by an index, yet they must not be reported.
         modules.insert(modules.begin() + 1, std::move(module));
       },
       // The module list's last byte now keeps another number of unread bits.
       {"added ModuleList[0].Modules[1]", "changed Chunks[1].Size", "changed Chunks[1].Unread",
        "changed ModuleList[0].ModuleCount"}},
      {"removed cable",
       [](TPatch& p, TPatchBuilder&) {
         auto& cables = p.CableList[0]->Cables;
         // The last cable slides from index 2 to 1, but the removal is named by its index in A.
         cables.erase(cables.begin() + 1);
       },
       {"changed CableList[0].CableCount", "changed Chunks[3].Size",
        "removed CableList[0].Cables[1]"}},
      {"moved item",
       [](TPatch& p, TPatchBuilder&) {
         auto& modules = p.ModuleList[0]->Modules;
         // Value1 goes from 10, 11, 12, 13 to 11, 12, 10, 13: one module moved from 0 to 2, not
         // two moved forward. Count and size stay the same.
         std::rotate(modules.begin(), modules.begin() + 1, modules.begin() + 3);
       },
       {"moved ModuleList[0].Modules[0] -> ModuleList[0].Modules[2]"}},
      {"different lengths",
       [](TPatch&, TPatchBuilder& build) {
         build.AddCable(0).Value2 = 7;
         build.AddCable(0).Value2 = 8;
       },
       {"added CableList[0].Cables[3]", "added CableList[0].Cables[4]",
        "changed CableList[0].CableCount", "changed Chunks[3].Size"}},
  };
  const TByteBuffer base = Body();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TByteBuffer edited = Body(c.Edit);
    EXPECT_EQ(Changes(base, edited), c.Expected);
  }
}

TEST(BitMapDiff, AChangedParameterIsFoundInsideItsSet) {
  // No length changes here, so the diff must descend through the nested lists to the single value
  // instead of replacing the whole set.
  const TByteBuffer edited = Body([](TPatch& p, TPatchBuilder&) {
    p.ModuleParameters[0]->ParamSets[3]->Params[5]->Values[1] = 100;
  });
  EXPECT_EQ(
      Changes(Body(), edited),
      std::vector<std::string>{"changed ModuleParameters[0].ParamSets[3].Params[5].Values[1]"});
}

TEST(BitMapDiff, ADamagedBodyIsComparedAsFarAsItDecoded) {
  TByteBuffer damaged = Body();
  // The cut must fall behind the description but before the end, so that decoding fails with the
  // description already mapped.
  damaged.resize(30);
  TPatch a, b;
  TBitMap mapA = MapPatchBody(Body(), a), mapB = MapPatchBody(damaged, b);
  ASSERT_TRUE(mapB.Failed);
  mapA.BuildTree();
  mapB.BuildTree();
  const TBitDiff diff = DiffBitMaps(mapA, mapB);
  ASSERT_FALSE(diff.Equal());
  // The description decoded alike; what B lacks is removed, not shown as changed values.
  for (const TBitChange& change : diff.Changes) {
    // A negative index means that one side lacks the field, so there are no two values to compare.
    if (change.FieldA < 0 || change.FieldB < 0) continue;
    // rfind with position 0 returns 0 only when the path starts with the given text, so this
    // rejects any changed value within the description.
    EXPECT_NE(
        mapA.Path(mapA.Fields[static_cast<size_t>(change.FieldA)]).rfind("PatchDescription", 0),
        0u);
  }
  // The loop skips one-sided changes, so the removals are checked here through the printed table.
  EXPECT_THAT(BitDiffTable(mapA, mapB, diff), ::testing::HasSubstr("removed"));
}

}  // namespace
