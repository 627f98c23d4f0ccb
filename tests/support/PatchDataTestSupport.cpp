#include "PatchDataTestSupport.h"

void TRandomPatch::Description(TPatchDescription& d) {
  for (auto& b : d.HeadBytes) b = Bits(8);
  d.Value1 = Bits(5);
  d.Value2 = Bits(5);
  d.Value3 = Bits(14);
  d.Value4 = Bits(3);
  for (auto& f : d.Flags) f = Bits(1);
  d.Value5 = Bits(2);
  d.ActiveVariation = Bits(8);
  d.Value6 = Bits(8);
  d.Value7 = Bits(8);
}

void TRandomPatch::Modules(TModuleList& l) {
  l.Modules.clear();
  l.ModuleCount = Range(0, 30);
  for (int i = 0; i < l.ModuleCount; ++i) {
    auto m = std::make_unique<TModule>();
    m->Value1 = Bits(8), m->Value2 = Bits(8), m->Value3 = Bits(7), m->Value4 = Bits(7);
    m->Value5 = Bits(8), m->Value6 = Bits(8);
    m->Values.resize(Range(0, 15));
    for (auto& v : m->Values) v = Bits(6);
    l.Modules.push_back(std::move(m));
  }
}

void TRandomPatch::Cables(TCableList& l) {
  l.Cables.clear();
  l.Value1 = Bits(12);
  l.CableCount = Range(0, 60);
  for (int i = 0; i < l.CableCount; ++i) {
    auto c = std::make_unique<TCable>();
    c->Value1 = Bits(3), c->Value2 = Bits(8), c->Value3 = Bits(6), c->Value4 = Bits(1);
    c->Value5 = Bits(8), c->Value6 = Bits(6);
    l.Cables.push_back(std::move(c));
  }
}

void TRandomPatch::Parameters(TModuleParameters& p) {
  p.ParamSets.clear();
  p.SetCount = Range(0, 20);
  p.VariationCount = Range(0, 10);
  for (int i = 0; i < p.SetCount; ++i) {
    auto set = std::make_unique<TParamSet>(&p);
    set->ModuleIndex = Bits(8);
    set->ParamCount = Range(0, 20);
    for (int v = 0; v < p.VariationCount; ++v) {
      auto params = std::make_unique<TParams>(set.get());
      params->VariationIndex = Bits(8);
      params->Values.resize(set->ParamCount);
      for (auto& x : params->Values) x = Bits(7);
      set->Params.push_back(std::move(params));
    }
    p.ParamSets.push_back(std::move(set));
  }
}

void TRandomPatch::Settings(TPatchSettings& s) {
  s.GroupCount = Bits(8);
  s.VariationCount = Range(9, 12);
  s.Variations.resize(s.VariationCount);
  for (auto& v : s.Variations) {
    v = std::make_unique<TVariation>();
    for (uint8_t* f :
         {&v->PatchVolume, &v->VolumeAux, &v->GlideType, &v->GlideSpeed, &v->Bend, &v->BendRange,
          &v->VibratoMod, &v->VibratoDepth, &v->VibratoRate, &v->Arpeggiator, &v->ArpSpeed,
          &v->ArpDirection, &v->OctaveShift, &v->SustainPedal, &v->ArpOctaves})
      *f = Bits(7);
  }
  for (auto& m : s.Morphs) {
    for (auto& d : m->Dials) d = Bits(7);
    for (auto& d : m->Modes) d = Bits(7);
  }
}

void TRandomPatch::Morphs(TMorphParameters& m) {
  m.Value1 = Bits(4);
  for (auto& b : m.Value2) b = Bits(8);
  m.Value3 = Bits(4);
  m.Value4 = Bits(4);
  m.Value5 = static_cast<int32_t>(Bits(20));
  m.Value6 = Bits(4);
  m.VariationCount = static_cast<uint8_t>(std::min<size_t>(m.PatchSettings->Variations.size(), 16));
  for (auto& v : m.PatchSettings->Variations) {
    v->MorphParams.clear();
    const int n = Range(0, 6);
    for (int i = 0; i < n; ++i) {
      auto r = std::make_unique<TMorphParameter>();
      r->Value1 = Bits(2), r->Value2 = Bits(8), r->Value3 = Bits(7), r->Value4 = Bits(4);
      r->Value5 = Bits(8);
      v->MorphParams.push_back(std::move(r));
    }
  }
}

void TRandomPatch::Knobs(TKnobList& l) {
  l.Knobs.clear();
  l.KnobCount = Range(0, 130);
  for (int i = 0; i < l.KnobCount; ++i) {
    auto k = std::make_unique<TKnob>();
    k->Assigned = Bits(1);
    if (k->Assigned)
      k->Value1 = Bits(2), k->Value2 = Bits(8), k->Value3 = Bits(2), k->Value4 = Bits(7);
    l.Knobs.push_back(std::move(k));
  }
}

void TRandomPatch::Controllers(TControllerList& l) {
  l.Controllers.clear();
  l.ControllerCount = Range(0, 30);
  for (int i = 0; i < l.ControllerCount; ++i) {
    auto c = std::make_unique<TController>();
    c->Value1 = Bits(7), c->Value2 = Bits(2), c->Value3 = Bits(8), c->Value4 = Bits(7);
    l.Controllers.push_back(std::move(c));
  }
}

void TRandomPatch::ModuleNames(TModuleNames& n) {
  n.Names.clear();
  n.Value1 = Bits(6);
  n.NameCount = Range(0, 30);
  for (int i = 0; i < n.NameCount; ++i) {
    auto m = std::make_unique<TModuleName>();
    m->ModuleIndex = Bits(8);
    m->Name = Text(16);
    n.Names.push_back(std::move(m));
  }
}

void TRandomPatch::ParamNames(TParamNames& n) {
  n.Modules.clear();
  n.ModuleCount = Range(0, 8);
  for (int i = 0; i < n.ModuleCount; ++i) {
    auto m = std::make_unique<TParamNamesModule>();
    m->ModuleIndex = Bits(8);
    const int entries = Range(0, 6);
    for (int e = 0; e < entries; ++e) {
      auto p = std::make_unique<TParamNamesParam>();
      p->ParamIndex = Bits(8);
      // Lengths 0 and 1 and lengths that leave bytes beyond the last name all occur.
      p->NameBytes = Range(0, 5) == 0 ? 255 : Range(0, 30);
      p->Value1 = Bits(8);
      const int names = p->NameBytes == 255 ? 0 : p->NameBytes / 7;
      for (int k = 0; k < names; ++k) {
        auto nm = std::make_unique<TParamName>();
        nm->Value1 = Bits(24), nm->Value2 = Bits(24), nm->Value3 = Bits(8);
        p->Names.push_back(std::move(nm));
      }
      m->Params.push_back(std::move(p));
    }
    m->ByteCount = ParamNamesByteCount(*m);
    n.Modules.push_back(std::move(m));
  }
}

void TRandomPatch::MorphLabels(TMorphNames& n) {
  n.ModuleCount = Bits(8);
  n.ModuleIndex = Bits(8);
  n.ByteCount = Bits(8);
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

void TRandomPatch::Performance(TPerformanceSettings& p) {
  for (uint8_t* f : {&p.PerfValue1, &p.PerfValue2, &p.PerfValue3, &p.PerfValue4, &p.PerfValue5,
                     &p.PerfValue6, &p.PerfValue7, &p.PerfValue8, &p.PerfValue9, &p.PerfValue10,
                     &p.PerfValue11, &p.PerfValue12})
    *f = Bits(8);
  p.PerformanceName = Text(16);
  for (auto& s : p.Slots) {
    s->PatchName = Text(16);
    for (uint8_t* f :
         {&s->SlotValue1, &s->SlotValue2, &s->SlotValue3, &s->SlotValue4, &s->SlotValue5,
          &s->SlotValue6, &s->SlotValue7, &s->SlotValue8, &s->SlotValue9, &s->SlotValue10})
      *f = Bits(8);
  }
}
