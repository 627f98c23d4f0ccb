/*
 * Fills a patch through the builder, location by location, and encodes it into the body bytes that
 * the benchmarks decode, map or show. The values come from a small generator with a fixed seed, so
 * a given shape yields the same body on each run. Modules are added before the cables, morphs and
 * knobs, which draw their module numbers from the same range.
 */
#include "BenchPatches.h"

#include <string>

#include "G2_File.h"
#include "PatchBuilder.h"
#include "PatchWriter.h"

// A patch shaped like a real one: modules with a few mode values, parameters for nine
// variations, cables between neighbours, named modules and a few named parameters, morph
// assignments in every variation, knobs and controllers, and notes.
TByteBuffer BuildBody(const TShape& Shape) {
  TPatch patch;
  TPatchBuilder build(patch);
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps at 32 bits, as this generator needs. The shift drops the low bits,
  // which repeat after short periods. The result runs from 0 to range - 1, so range must not be
  // zero; an added, removed or reordered call changes the values drawn after it.
  auto next = [&](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };

  patch.PatchDescription->ActiveVariation = 1;
  for (int l = 0; l < 2; ++l) {
    for (int m = 0; m < Shape.ModulesPerLocation; ++m) {
      // Indexes start at 1, hence the 1 + next(...) wherever a module is referred to below: with
      // 15 modules it gives 1 to 15.
      const auto index = static_cast<uint8_t>(m + 1);
      TModule& module = build.AddModule(l);
      module.Value1 = static_cast<uint8_t>(next(200));
      module.Value2 = index;
      module.Value3 = static_cast<uint8_t>(next(30));
      module.Value4 = static_cast<uint8_t>(next(60));
      module.Value5 = static_cast<uint8_t>(next(8));
      module.Values.resize(next(4));
      for (auto& v : module.Values) v = static_cast<uint8_t>(next(64));
      build.AddParameters(l, index, Shape.ParamsPerModule,
                          [&](int, int) { return static_cast<uint8_t>(next(128)); });
      build.AddModuleName(l, index, "Module" + std::to_string(m + 1));
      // Modules 0, 10, 20 and so on get names for parameters 0 to 2: ten modules per location in
      // the large shape, two in the 4 KB one.
      if (m % 10 == 0) {
        TParamNamesModule& named = build.AddParamNames(l, index);
        for (uint8_t p = 0; p < 3; ++p) build.AddParamName(named, p, {"Lvl"});
      }
    }
    for (int c = 0; c < Shape.CablesPerLocation; ++c) {
      TCable& cable = build.AddCable(l);
      cable.Value1 = static_cast<uint8_t>(next(6));
      cable.Value2 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
      cable.Value3 = static_cast<uint8_t>(next(8));
      cable.Value5 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
      cable.Value6 = static_cast<uint8_t>(next(8));
    }
  }

  for (size_t v = 0; v < patch.PatchSettings->Variations.size(); ++v) {
    patch.PatchSettings->Variations[v]->PatchVolume = 100;
    for (int r = 0; r < 4; ++r) {
      TMorphParameter& morph = build.AddMorph(static_cast<int>(v));
      morph.Value2 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
      morph.Value3 = static_cast<uint8_t>(next(8));
      morph.Value5 = static_cast<uint8_t>(next(128));
    }
  }
  for (int k = 0; k < Shape.Knobs; ++k) {
    TKnob& knob = build.AddKnob();
    knob.Assigned = k % 3 == 0;
    if (knob.Assigned) knob.Value2 = static_cast<uint8_t>(1 + next(Shape.ModulesPerLocation));
  }
  for (int c = 0; c < 8; ++c) build.AddController();
  patch.PatchNotes.assign(Shape.NotesBytes, 'n');
  return EncodePatchBody(build.Done());
}
