#include "PatchCompare.h"

#include <sstream>

namespace {

// Walks two objects field by field and remembers the first difference.
class TComparer {
 public:
  explicit TComparer(std::string* Out) : Out(Out) {}

  bool Same() const { return !Failed; }

  template <typename T>
  void Field(const std::string& Path, const T& A, const T& B) {
    if (Failed || A == B) return;
    std::ostringstream s;
    s << Path << ": " << Show(A) << " != " << Show(B);
    Fail(s.str());
  }

  // Compares two owned lists: lengths, null entries, then each item through Each.
  template <typename T, typename F>
  void List(const std::string& Path, const std::vector<std::unique_ptr<T>>& A,
            const std::vector<std::unique_ptr<T>>& B, F Each) {
    Field(Path + ".size()", A.size(), B.size());
    for (size_t i = 0; i < A.size() && !Failed; ++i) {
      const std::string item = Path + "[" + std::to_string(i) + "]";
      if (!A[i] || !B[i]) {
        if (A[i] || B[i])
          Fail(item + ": " + (A[i] ? "set" : "null") + " != " + (B[i] ? "set" : "null"));
        continue;
      }
      Each(item, *A[i], *B[i]);
    }
  }

  void Fail(const std::string& What) {
    if (Failed) return;
    Failed = true;
    if (Out) *Out = What;
  }

 private:
  static std::string Show(const std::string& V) { return "\"" + V + "\""; }
  static std::string Show(bool V) { return V ? "true" : "false"; }
  template <typename T>
  static std::string Show(const T& V) {
    if constexpr (std::is_integral_v<T>) {
      return std::to_string(V);
    } else {
      std::string s = "{";
      for (size_t i = 0; i < V.size(); ++i) s += (i ? "," : "") + std::to_string(V[i]);
      return s + "}";
    }
  }

  std::string* Out;
  bool Failed = false;
};

void CompareVariation(TComparer& C, const std::string& P, const TVariation& A,
                      const TVariation& B) {
  C.Field(P + ".PatchVolume", A.PatchVolume, B.PatchVolume);
  C.Field(P + ".VolumeAux", A.VolumeAux, B.VolumeAux);
  C.Field(P + ".GlideType", A.GlideType, B.GlideType);
  C.Field(P + ".GlideSpeed", A.GlideSpeed, B.GlideSpeed);
  C.Field(P + ".Bend", A.Bend, B.Bend);
  C.Field(P + ".BendRange", A.BendRange, B.BendRange);
  C.Field(P + ".VibratoMod", A.VibratoMod, B.VibratoMod);
  C.Field(P + ".VibratoDepth", A.VibratoDepth, B.VibratoDepth);
  C.Field(P + ".VibratoRate", A.VibratoRate, B.VibratoRate);
  C.Field(P + ".Arpeggiator", A.Arpeggiator, B.Arpeggiator);
  C.Field(P + ".ArpSpeed", A.ArpSpeed, B.ArpSpeed);
  C.Field(P + ".ArpDirection", A.ArpDirection, B.ArpDirection);
  C.Field(P + ".OctaveShift", A.OctaveShift, B.OctaveShift);
  C.Field(P + ".SustainPedal", A.SustainPedal, B.SustainPedal);
  C.Field(P + ".ArpOctaves", A.ArpOctaves, B.ArpOctaves);
  C.List(P + ".MorphParams", A.MorphParams, B.MorphParams,
         [&](const std::string& Q, const TMorphParameter& X, const TMorphParameter& Y) {
           C.Field(Q + ".Value1", X.Value1, Y.Value1);
           C.Field(Q + ".Value2", X.Value2, Y.Value2);
           C.Field(Q + ".Value3", X.Value3, Y.Value3);
           C.Field(Q + ".Value4", X.Value4, Y.Value4);
           C.Field(Q + ".Value5", X.Value5, Y.Value5);
         });
}

void ComparePatchSettings(TComparer& C, const TPatchSettings& A, const TPatchSettings& B) {
  const std::string P = "PatchSettings";
  C.Field(P + ".GroupCount", A.GroupCount, B.GroupCount);
  C.Field(P + ".VariationCount", A.VariationCount, B.VariationCount);
  for (size_t m = 0; m < 8; ++m) {
    const std::string Q = P + ".Morphs[" + std::to_string(m) + "]";
    if (!A.Morphs[m] || !B.Morphs[m]) {
      if (A.Morphs[m] || B.Morphs[m]) C.Fail(Q + ": set != null");
      continue;
    }
    C.Field(Q + ".Dials", A.Morphs[m]->Dials, B.Morphs[m]->Dials);
    C.Field(Q + ".Modes", A.Morphs[m]->Modes, B.Morphs[m]->Modes);
    C.Field(Q + ".Name", A.Morphs[m]->Name, B.Morphs[m]->Name);
  }
  C.List(P + ".Variations", A.Variations, B.Variations,
         [&](const std::string& Q, const TVariation& X, const TVariation& Y) {
           CompareVariation(C, Q, X, Y);
         });
}

}  // namespace

bool SamePatch(const TPatch& A, const TPatch& B, std::string* FirstDifference) {
  TComparer C(FirstDifference);

  const TPatchDescription& da = *A.PatchDescription;
  const TPatchDescription& db = *B.PatchDescription;
  C.Field("PatchDescription.HeadBytes", da.HeadBytes, db.HeadBytes);
  C.Field("PatchDescription.Value1", da.Value1, db.Value1);
  C.Field("PatchDescription.Value2", da.Value2, db.Value2);
  C.Field("PatchDescription.Value3", da.Value3, db.Value3);
  C.Field("PatchDescription.Value4", da.Value4, db.Value4);
  for (size_t i = 0; i < 7; ++i)
    C.Field("PatchDescription.Flags[" + std::to_string(i) + "]", da.Flags[i], db.Flags[i]);
  C.Field("PatchDescription.Value5", da.Value5, db.Value5);
  C.Field("PatchDescription.ActiveVariation", da.ActiveVariation, db.ActiveVariation);
  C.Field("PatchDescription.Value6", da.Value6, db.Value6);
  C.Field("PatchDescription.Value7", da.Value7, db.Value7);

  for (size_t l = 0; l < 2; ++l) {
    const std::string loc = "[" + std::to_string(l) + "]";
    const TModuleList& ma = *A.ModuleList[l];
    const TModuleList& mb = *B.ModuleList[l];
    C.Field("ModuleList" + loc + ".ModuleCount", ma.ModuleCount, mb.ModuleCount);
    C.List("ModuleList" + loc + ".Modules", ma.Modules, mb.Modules,
           [&](const std::string& Q, const TModule& X, const TModule& Y) {
             C.Field(Q + ".Value1", X.Value1, Y.Value1);
             C.Field(Q + ".Value2", X.Value2, Y.Value2);
             C.Field(Q + ".Value3", X.Value3, Y.Value3);
             C.Field(Q + ".Value4", X.Value4, Y.Value4);
             C.Field(Q + ".Value5", X.Value5, Y.Value5);
             C.Field(Q + ".Value6", X.Value6, Y.Value6);
             C.Field(Q + ".Values", X.Values, Y.Values);
           });

    const TCableList& ca = *A.CableList[l];
    const TCableList& cb = *B.CableList[l];
    C.Field("CableList" + loc + ".Value1", ca.Value1, cb.Value1);
    C.Field("CableList" + loc + ".CableCount", ca.CableCount, cb.CableCount);
    C.List("CableList" + loc + ".Cables", ca.Cables, cb.Cables,
           [&](const std::string& Q, const TCable& X, const TCable& Y) {
             C.Field(Q + ".Value1", X.Value1, Y.Value1);
             C.Field(Q + ".Value2", X.Value2, Y.Value2);
             C.Field(Q + ".Value3", X.Value3, Y.Value3);
             C.Field(Q + ".Value4", X.Value4, Y.Value4);
             C.Field(Q + ".Value5", X.Value5, Y.Value5);
             C.Field(Q + ".Value6", X.Value6, Y.Value6);
           });

    const TModuleParameters& pa = *A.ModuleParameters[l];
    const TModuleParameters& pb = *B.ModuleParameters[l];
    C.Field("ModuleParameters" + loc + ".SetCount", pa.SetCount, pb.SetCount);
    C.Field("ModuleParameters" + loc + ".VariationCount", pa.VariationCount, pb.VariationCount);
    C.List("ModuleParameters" + loc + ".ParamSets", pa.ParamSets, pb.ParamSets,
           [&](const std::string& Q, const TParamSet& X, const TParamSet& Y) {
             C.Field(Q + ".ModuleIndex", X.ModuleIndex, Y.ModuleIndex);
             C.Field(Q + ".ParamCount", X.ParamCount, Y.ParamCount);
             C.List(Q + ".Params", X.Params, Y.Params,
                    [&](const std::string& R, const TParams& U, const TParams& V) {
                      C.Field(R + ".VariationIndex", U.VariationIndex, V.VariationIndex);
                      C.Field(R + ".Values", U.Values, V.Values);
                    });
           });

    const TModuleNames& na = *A.ModuleNames[l];
    const TModuleNames& nb = *B.ModuleNames[l];
    C.Field("ModuleNames" + loc + ".Value1", na.Value1, nb.Value1);
    C.Field("ModuleNames" + loc + ".NameCount", na.NameCount, nb.NameCount);
    C.List("ModuleNames" + loc + ".Names", na.Names, nb.Names,
           [&](const std::string& Q, const TModuleName& X, const TModuleName& Y) {
             C.Field(Q + ".ModuleIndex", X.ModuleIndex, Y.ModuleIndex);
             C.Field(Q + ".Name", X.Name, Y.Name);
           });

    const TParamNames& qa = *A.ParamNames[l];
    const TParamNames& qb = *B.ParamNames[l];
    C.Field("ParamNames" + loc + ".ModuleCount", qa.ModuleCount, qb.ModuleCount);
    C.List("ParamNames" + loc + ".Modules", qa.Modules, qb.Modules,
           [&](const std::string& Q, const TParamNamesModule& X, const TParamNamesModule& Y) {
             C.Field(Q + ".ModuleIndex", X.ModuleIndex, Y.ModuleIndex);
             C.Field(Q + ".ByteCount", X.ByteCount, Y.ByteCount);
             C.List(
                 Q + ".Params", X.Params, Y.Params,
                 [&](const std::string& R, const TParamNamesParam& U, const TParamNamesParam& V) {
                   C.Field(R + ".ParamIndex", U.ParamIndex, V.ParamIndex);
                   C.Field(R + ".NameBytes", U.NameBytes, V.NameBytes);
                   C.Field(R + ".Value1", U.Value1, V.Value1);
                   C.List(R + ".Names", U.Names, V.Names,
                          [&](const std::string& S, const TParamName& G, const TParamName& H) {
                            C.Field(S + ".Value1", G.Value1, H.Value1);
                            C.Field(S + ".Value2", G.Value2, H.Value2);
                            C.Field(S + ".Value3", G.Value3, H.Value3);
                          });
                 });
           });
  }

  ComparePatchSettings(C, *A.PatchSettings, *B.PatchSettings);

  const TMorphParameters& ma = *A.MorphParameters;
  const TMorphParameters& mb = *B.MorphParameters;
  C.Field("MorphParameters.VariationCount", ma.VariationCount, mb.VariationCount);
  C.Field("MorphParameters.Value1", ma.Value1, mb.Value1);
  C.Field("MorphParameters.Value2", ma.Value2, mb.Value2);
  C.Field("MorphParameters.Value3", ma.Value3, mb.Value3);
  C.Field("MorphParameters.Value4", ma.Value4, mb.Value4);
  C.Field("MorphParameters.Value5", ma.Value5, mb.Value5);
  C.Field("MorphParameters.Value6", ma.Value6, mb.Value6);

  C.Field("KnobList.KnobCount", A.KnobList->KnobCount, B.KnobList->KnobCount);
  C.List("KnobList.Knobs", A.KnobList->Knobs, B.KnobList->Knobs,
         [&](const std::string& Q, const TKnob& X, const TKnob& Y) {
           C.Field(Q + ".Assigned", X.Assigned, Y.Assigned);
           C.Field(Q + ".Value1", X.Value1, Y.Value1);
           C.Field(Q + ".Value2", X.Value2, Y.Value2);
           C.Field(Q + ".Value3", X.Value3, Y.Value3);
           C.Field(Q + ".Value4", X.Value4, Y.Value4);
         });

  C.Field("ControllerList.ControllerCount", A.ControllerList->ControllerCount,
          B.ControllerList->ControllerCount);
  C.List("ControllerList.Controllers", A.ControllerList->Controllers, B.ControllerList->Controllers,
         [&](const std::string& Q, const TController& X, const TController& Y) {
           C.Field(Q + ".Value1", X.Value1, Y.Value1);
           C.Field(Q + ".Value2", X.Value2, Y.Value2);
           C.Field(Q + ".Value3", X.Value3, Y.Value3);
           C.Field(Q + ".Value4", X.Value4, Y.Value4);
         });

  C.Field("MorphNames.ModuleCount", A.MorphNames->ModuleCount, B.MorphNames->ModuleCount);
  C.Field("MorphNames.ModuleIndex", A.MorphNames->ModuleIndex, B.MorphNames->ModuleIndex);
  C.Field("MorphNames.ByteCount", A.MorphNames->ByteCount, B.MorphNames->ByteCount);

  C.Field("UnknownChunk1", A.UnknownChunk1, B.UnknownChunk1);
  C.Field("PatchNotes", A.PatchNotes, B.PatchNotes);
  return C.Same();
}

bool SamePerformance(const TPerformanceSettings& A, const TPerformanceSettings& B,
                     std::string* FirstDifference) {
  TComparer C(FirstDifference);
  const uint8_t TPerformanceSettings::*values[] = {
      &TPerformanceSettings::PerfValue1,  &TPerformanceSettings::PerfValue2,
      &TPerformanceSettings::PerfValue3,  &TPerformanceSettings::PerfValue4,
      &TPerformanceSettings::PerfValue5,  &TPerformanceSettings::PerfValue6,
      &TPerformanceSettings::PerfValue7,  &TPerformanceSettings::PerfValue8,
      &TPerformanceSettings::PerfValue9,  &TPerformanceSettings::PerfValue10,
      &TPerformanceSettings::PerfValue11, &TPerformanceSettings::PerfValue12};
  for (size_t i = 0; i < 12; ++i)
    C.Field("PerfValue" + std::to_string(i + 1), A.*values[i], B.*values[i]);
  C.Field("PerformanceName", A.PerformanceName, B.PerformanceName);

  const uint8_t TSlotSettings::*slotValues[] = {
      &TSlotSettings::SlotValue1, &TSlotSettings::SlotValue2, &TSlotSettings::SlotValue3,
      &TSlotSettings::SlotValue4, &TSlotSettings::SlotValue5, &TSlotSettings::SlotValue6,
      &TSlotSettings::SlotValue7, &TSlotSettings::SlotValue8, &TSlotSettings::SlotValue9,
      &TSlotSettings::SlotValue10};
  for (size_t s = 0; s < 4; ++s) {
    const std::string P = "Slots[" + std::to_string(s) + "]";
    if (!A.Slots[s] || !B.Slots[s]) {
      if (A.Slots[s] || B.Slots[s]) C.Fail(P + ": set != null");
      continue;
    }
    C.Field(P + ".PatchName", A.Slots[s]->PatchName, B.Slots[s]->PatchName);
    for (size_t i = 0; i < 10; ++i)
      C.Field(P + ".SlotValue" + std::to_string(i + 1), (*A.Slots[s]).*slotValues[i],
              (*B.Slots[s]).*slotValues[i]);
  }
  return C.Same();
}
