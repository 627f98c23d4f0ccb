/*
 * Fills a patch, or single sections of it, with random values for tests, starting from one seeded
 * generator, so that the same seed and the same order of calls give the same content. Sections
 * without linked counts go straight to Fill; parameters, settings, morphs and parameter names
 * build their lists by hand so that each stored count agrees with its list. Whole runs all patch
 * sections, and there the order matters, because Morphs works on the variations that Settings
 * creates.
 */
#include "PatchDataTestSupport.h"

void TRandomPatch::Description(TPatchDescription& d) { Fields(0).Fill(d); }

void TRandomPatch::Modules(TModuleList& l) { Fields(30).Fill(l); }

void TRandomPatch::Cables(TCableList& l) { Fields(60).Fill(l); }

void TRandomPatch::Parameters(TModuleParameters& p) {
  // Without this a second call on the same object would append to the old sets while SetCount
  // described just the new ones.
  p.ParamSets.clear();
  p.SetCount = Range(0, 20);
  p.VariationCount = Range(0, 10);
  for (int i = 0; i < p.SetCount; ++i) {
    auto set = std::make_unique<TParamSet>(&p);
    Fields(0).Fill(*set);
    // Set after Fill, so a count that Fill may have written cannot disagree with the Values sized
    // from it below.
    set->ParamCount = Range(0, 20);
    for (int v = 0; v < p.VariationCount; ++v) {
      auto params = std::make_unique<TParams>(set.get());
      Fields(0).Fill(*params);
      params->Values.resize(set->ParamCount);
      for (auto& x : params->Values) x = Bits(PatchFields::ParamValueBits);
      set->Params.push_back(std::move(params));
    }
    p.ParamSets.push_back(std::move(set));
  }
}

void TRandomPatch::Settings(TPatchSettings& s) {
  Fields(0).Fill(s);
  s.VariationCount = Range(9, 12);
  s.Variations.resize(s.VariationCount);
  for (auto& v : s.Variations) {
    v = std::make_unique<TVariation>();
    Fields(0).Fill(*v);
  }
}

void TRandomPatch::Morphs(TMorphParameters& m) {
  Fields(0).Fill(m);
  // With 10 variations the count is 10; with 20 it would stop at 16, though the loop below would
  // still fill all 20.
  m.VariationCount = static_cast<uint8_t>(std::min<size_t>(m.PatchSettings->Variations.size(), 16));
  for (auto& v : m.PatchSettings->Variations) {
    v->MorphParams.resize(Range(0, 6));
    for (auto& r : v->MorphParams) {
      r = std::make_unique<TMorphParameter>();
      Fields(0).Fill(*r);
    }
  }
}

void TRandomPatch::Knobs(TKnobList& l) { Fields(130).Fill(l); }

void TRandomPatch::Controllers(TControllerList& l) { Fields(30).Fill(l); }

void TRandomPatch::ModuleNames(TModuleNames& n) { Fields(30).Fill(n); }

void TRandomPatch::ParamNames(TParamNames& n) {
  n.Modules.clear();
  n.ModuleCount = Range(0, 8);
  for (int i = 0; i < n.ModuleCount; ++i) {
    auto m = std::make_unique<TParamNamesModule>();
    Fields(0).Fill(*m);
    const int entries = Range(0, 6);
    for (int e = 0; e < entries; ++e) {
      auto p = std::make_unique<TParamNamesParam>();
      Fields(0).Fill(*p);
      // Lengths 0 and 1 and lengths that leave bytes beyond the last name all occur.
      p->NameBytes = Range(0, 5) == 0 ? 255 : Range(0, 30);
      // 255 means no names at all. Otherwise each name takes 7 bytes: 30 gives 4 names with 2
      // bytes over, and 6 gives none.
      const int names = p->NameBytes == 255 ? 0 : p->NameBytes / 7;
      for (int k = 0; k < names; ++k) {
        p->Names.push_back(std::make_unique<TParamName>());
        Fields(0).Fill(*p->Names.back());
      }
      m->Params.push_back(std::move(p));
    }
    // Computed last, because the byte count depends on the finished parameter entries.
    m->ByteCount = ParamNamesByteCount(*m);
    n.Modules.push_back(std::move(m));
  }
}

void TRandomPatch::MorphLabels(TMorphNames& n) {
  Fields(0).Fill(n);
  // The label texts are stored in the patch settings' morphs, not in n, so those morphs must exist
  // before this runs.
  for (auto& m : n.PatchSettings->Morphs) m->Name = Text(12);
}

void TRandomPatch::Whole(TPatch& p) {
  Description(*p.PatchDescription);
  for (int l = 0; l < 2; ++l) {
    Modules(*p.ModuleList[l]);
    Cables(*p.CableList[l]);
    Parameters(*p.ModuleParameters[l]);
    ModuleNames(*p.ModuleNames[l]);
    ParamNames(*p.ParamNames[l]);
  }
  // Has to come before Morphs: Settings replaces every variation object, which would throw away
  // morph parameters already placed in them.
  Settings(*p.PatchSettings);
  Morphs(*p.MorphParameters);
  Knobs(*p.KnobList);
  Controllers(*p.ControllerList);
  MorphLabels(*p.MorphNames);
  p.UnknownChunk1.resize(Range(0, 20));
  for (auto& b : p.UnknownChunk1) b = Bits(8);
  p.PatchNotes.resize(Range(0, 200));
  for (auto& b : p.PatchNotes) b = Bits(8);
}

void TRandomPatch::Performance(TPerformanceSettings& p) { Fields(0).Fill(p); }
