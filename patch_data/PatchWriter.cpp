#include "PatchWriter.h"

#include <algorithm>

namespace {

// The item at Index, or a default one where the list is short or the entry was left null.
template <typename T>
const T& ItemOrDefault(const std::vector<std::unique_ptr<T>>& List, size_t Index) {
  static const T Default{};
  return Index < List.size() && List[Index] ? *List[Index] : Default;
}

template <typename T>
uint32_t CountFor(const std::vector<T>& List, uint32_t Max) {
  return static_cast<uint32_t>(std::min<size_t>(List.size(), Max));
}

}  // namespace

// ---- Items ----

void WriteModule(TBitWriter& W, const TModule& Module) {
  W.WriteBits(Module.Value1, 8);
  W.WriteBits(Module.Value2, 8);
  W.WriteBits(Module.Value3, 7);
  W.WriteBits(Module.Value4, 7);
  W.WriteBits(Module.Value5, 8);
  W.WriteBits(Module.Value6, 8);
  const uint32_t n = CountFor(Module.Values, 15);
  W.WriteBits(n, 4);
  for (uint32_t i = 0; i < n; ++i) W.WriteBits(Module.Values[i], 6);
}

void WriteCable(TBitWriter& W, const TCable& Cable) {
  W.WriteBits(Cable.Value1, 3);
  W.WriteBits(Cable.Value2, 8);
  W.WriteBits(Cable.Value3, 6);
  W.WriteBits(Cable.Value4, 1);
  W.WriteBits(Cable.Value5, 8);
  W.WriteBits(Cable.Value6, 6);
}

void WriteParams(TBitWriter& W, const TParams& Params, int32_t ParamCount) {
  W.WriteBits(Params.VariationIndex, 8);
  for (int32_t i = 0; i < ParamCount; ++i)
    W.WriteBits(static_cast<size_t>(i) < Params.Values.size() ? Params.Values[i] : 0, 7);
}

void WriteParamSet(TBitWriter& W, const TParamSet& Set, uint8_t VariationCount) {
  const int32_t paramCount = Set.ParamCount & 0x7F;
  W.WriteBits(Set.ModuleIndex, 8);
  W.WriteBits(static_cast<uint32_t>(paramCount), 7);
  for (size_t i = 0; i < VariationCount; ++i) {
    if (i < Set.Params.size() && Set.Params[i]) {
      WriteParams(W, *Set.Params[i], paramCount);
    } else {
      W.WriteBits(0, 8);
      for (int32_t p = 0; p < paramCount; ++p) W.WriteBits(0, 7);
    }
  }
}

void WriteMorphParameter(TBitWriter& W, const TMorphParameter& Param) {
  W.WriteBits(Param.Value1, 2);
  W.WriteBits(Param.Value2, 8);
  W.WriteBits(Param.Value3, 7);
  W.WriteBits(Param.Value4, 4);
  W.WriteBits(Param.Value5, 8);
}

void WriteKnob(TBitWriter& W, const TKnob& Knob) {
  W.WriteBits(Knob.Assigned, 1);
  if ((Knob.Assigned & 1) == 0) return;
  W.WriteBits(Knob.Value1, 2);
  W.WriteBits(Knob.Value2, 8);
  W.WriteBits(Knob.Value3, 2);
  W.WriteBits(Knob.Value4, 7);
}

void WriteController(TBitWriter& W, const TController& Controller) {
  W.WriteBits(Controller.Value1, 7);
  W.WriteBits(Controller.Value2, 2);
  W.WriteBits(Controller.Value3, 8);
  W.WriteBits(Controller.Value4, 7);
}

void WriteModuleName(TBitWriter& W, const TModuleName& Name) {
  W.WriteBits(Name.ModuleIndex, 8);
  W.WriteName(Name.Name);
}

namespace {

// Names that an entry with this NameBytes carries: (Length - 1) / 7 with Length = NameBytes + 1
// kept in 8 bits, so 255 (a length of 0) carries none.
int32_t NamesFor(uint8_t NameBytes) {
  const int32_t length = static_cast<uint8_t>(NameBytes + 1);
  return (length - 1) / 7;
}

}  // namespace

int32_t ParamNamesByteCount(const TParamNamesModule& Module) {
  int32_t bytes = 0;
  for (const auto& param : Module.Params) bytes += 3 + 7 * (param ? NamesFor(param->NameBytes) : 0);
  return bytes;
}

void WriteParamNamesModule(TBitWriter& W, const TParamNamesModule& Module) {
  W.WriteBits(Module.ModuleIndex, 8);
  W.WriteBits(static_cast<uint32_t>(Module.ByteCount) & 0xFF, 8);
  for (size_t i = 0; i < Module.Params.size(); ++i) {
    const TParamNamesParam& param = ItemOrDefault(Module.Params, i);
    W.WriteBits(param.ParamIndex, 8);
    W.WriteBits(static_cast<uint8_t>(param.NameBytes + 1), 8);
    W.WriteBits(param.Value1, 8);
    const int32_t names = NamesFor(param.NameBytes);
    for (int32_t k = 0; k < names; ++k) {
      const TParamName& name = ItemOrDefault(param.Names, static_cast<size_t>(k));
      W.WriteBits(name.Value1, 24);
      W.WriteBits(name.Value2, 24);
      W.WriteBits(name.Value3, 8);
    }
  }
}

void WriteSlotSettings(TBitWriter& W, const TSlotSettings& Slot) {
  W.WriteName(Slot.PatchName);
  for (uint8_t v :
       {Slot.SlotValue5, Slot.SlotValue6, Slot.SlotValue7, Slot.SlotValue1, Slot.SlotValue2,
        Slot.SlotValue8, Slot.SlotValue9, Slot.SlotValue10, Slot.SlotValue3, Slot.SlotValue4})
    W.WriteBits(v, 8);
}

// ---- Chunks ----

void WritePatchDescription(TBitWriter& W, const TPatchDescription& Description) {
  W.BeginChunk(ChunkPatchDescription);
  for (uint8_t b : Description.HeadBytes) W.WriteBits(b, 8);
  W.WriteBits(Description.Value1, 5);
  W.WriteBits(Description.Value2, 5);
  W.WriteBits(Description.Value3, 14);
  W.WriteBits(Description.Value4, 3);
  for (bool f : Description.Flags) W.WriteBits(f ? 1 : 0, 1);
  W.WriteBits(Description.Value5, 2);
  W.WriteBits(Description.ActiveVariation, 8);
  W.WriteBits(Description.Value6, 8);
  W.WriteBits(Description.Value7, 12);
  W.EndChunk();
}

void WriteModuleList(TBitWriter& W, const TModuleList& List, uint8_t Location) {
  W.BeginChunk(ChunkModuleList);
  W.WriteBits(Location, 2);
  const uint32_t count = CountFor(List.Modules, 255);
  W.WriteBits(count, 8);
  for (uint32_t i = 0; i < count; ++i) WriteModule(W, ItemOrDefault(List.Modules, i));
  W.EndChunk();
}

void WriteCableList(TBitWriter& W, const TCableList& List, uint8_t Location) {
  W.BeginChunk(ChunkCableList);
  W.WriteBits(Location, 2);
  W.WriteBits(List.Value1, 12);
  const uint32_t count = CountFor(List.Cables, 1023);
  W.WriteBits(count, 10);
  for (uint32_t i = 0; i < count; ++i) WriteCable(W, ItemOrDefault(List.Cables, i));
  W.EndChunk();
}

void WriteModuleParameters(TBitWriter& W, const TModuleParameters& Parameters, uint8_t Location) {
  W.BeginChunk(ChunkParameters);
  W.WriteBits(Location, 2);
  const uint32_t count = CountFor(Parameters.ParamSets, 255);
  W.WriteBits(count, 8);
  W.WriteBits(Parameters.VariationCount, 8);
  for (uint32_t i = 0; i < count; ++i) {
    if (Parameters.ParamSets[i]) {
      WriteParamSet(W, *Parameters.ParamSets[i], Parameters.VariationCount);
    } else {
      const TParamSet empty(nullptr);
      WriteParamSet(W, empty, Parameters.VariationCount);
    }
  }
  W.EndChunk();
}

void WritePatchSettings(TBitWriter& W, const TPatchSettings& Settings) {
  W.BeginChunk(ChunkParameters);
  W.WriteBits(LocationPatchSettings, 2);
  const uint32_t count = CountFor(Settings.Variations, 255);
  W.WriteBits(Settings.GroupCount, 8);
  W.WriteBits(count, 8);

  static constexpr uint8_t GroupValues[7] = {16, 2, 2, 2, 3, 4, 2};
  for (uint8_t group = 0; group < 7; ++group) {
    W.WriteBits(group + 1u, 8);
    W.WriteBits(GroupValues[group], 7);
    for (uint32_t v = 0; v < count; ++v) {
      W.WriteBits(v, 8);
      if (group == 0) {
        for (int m = 0; m < 8; ++m)
          W.WriteBits(v < 9 && Settings.Morphs[m] ? Settings.Morphs[m]->Dials[v] : 0, 7);
        for (int m = 0; m < 8; ++m)
          W.WriteBits(v < 9 && Settings.Morphs[m] ? Settings.Morphs[m]->Modes[v] : 0, 7);
        continue;
      }
      const TVariation& var = ItemOrDefault(Settings.Variations, v);
      uint8_t values[4] = {};
      switch (group) {
        case 1:
          values[0] = var.PatchVolume, values[1] = var.VolumeAux;
          break;
        case 2:
          values[0] = var.GlideType, values[1] = var.GlideSpeed;
          break;
        case 3:
          values[0] = var.Bend, values[1] = var.BendRange;
          break;
        case 4:
          values[0] = var.VibratoMod, values[1] = var.VibratoDepth, values[2] = var.VibratoRate;
          break;
        case 5:
          values[0] = var.Arpeggiator, values[1] = var.ArpSpeed, values[2] = var.ArpDirection,
          values[3] = var.ArpOctaves;
          break;
        case 6:
          values[0] = var.OctaveShift, values[1] = var.SustainPedal;
          break;
      }
      for (int i = 0; i < GroupValues[group]; ++i) W.WriteBits(values[i], 7);
    }
  }
  W.EndChunk();
}

void WriteMorphParameters(TBitWriter& W, const TMorphParameters& Morph) {
  static const std::vector<std::unique_ptr<TVariation>> NoVariations;
  const auto& variations = Morph.PatchSettings ? Morph.PatchSettings->Variations : NoVariations;
  const uint32_t blocks = CountFor(variations, 16);

  W.BeginChunk(ChunkMorphParameters);
  W.WriteBits(blocks, 8);
  W.WriteBits(Morph.Value4, 4);
  W.WriteBits(static_cast<uint32_t>(Morph.Value5), 20);
  for (uint32_t v = 0; v < blocks; ++v) {
    W.WriteBits(v, 4);
    W.WriteBits(Morph.Value1, 4);
    for (uint8_t b : Morph.Value2) W.WriteBits(b, 8);
    W.WriteBits(Morph.Value3, 4);
    const TVariation& var = ItemOrDefault(variations, v);
    const uint32_t n = CountFor(var.MorphParams, 255);
    W.WriteBits(n, 8);
    for (uint32_t i = 0; i < n; ++i) WriteMorphParameter(W, ItemOrDefault(var.MorphParams, i));
    W.WriteBits(Morph.Value6, 4);
  }
  W.EndChunk();
}

void WriteKnobList(TBitWriter& W, const TKnobList& List) {
  W.BeginChunk(ChunkKnobs);
  const uint32_t count = CountFor(List.Knobs, 0xFFFF);
  W.WriteBits(count, 16);
  for (uint32_t i = 0; i < count; ++i) WriteKnob(W, ItemOrDefault(List.Knobs, i));
  W.EndChunk();
}

void WriteControllerList(TBitWriter& W, const TControllerList& List) {
  W.BeginChunk(ChunkControllers);
  const uint32_t count = CountFor(List.Controllers, 127);
  W.WriteBits(count, 7);
  for (uint32_t i = 0; i < count; ++i) WriteController(W, ItemOrDefault(List.Controllers, i));
  W.EndChunk();
}

void WriteModuleNames(TBitWriter& W, const TModuleNames& Names, uint8_t Location) {
  W.BeginChunk(ChunkModuleNames);
  W.WriteBits(Location, 2);
  W.WriteBits(Names.Value1, 6);
  const uint32_t count = CountFor(Names.Names, 255);
  W.WriteBits(count, 8);
  for (uint32_t i = 0; i < count; ++i) WriteModuleName(W, ItemOrDefault(Names.Names, i));
  W.EndChunk();
}

void WriteParamNames(TBitWriter& W, const TParamNames& Names, uint8_t Location) {
  W.BeginChunk(ChunkParamNames);
  W.WriteBits(Location, 2);
  const uint32_t count = CountFor(Names.Modules, 255);
  W.WriteBits(count, 8);
  for (uint32_t i = 0; i < count; ++i) WriteParamNamesModule(W, ItemOrDefault(Names.Modules, i));
  W.EndChunk();
}

void WriteMorphNames(TBitWriter& W, const TMorphNames& Names) {
  W.BeginChunk(ChunkParamNames);
  W.WriteBits(LocationPatchSettings, 2);
  W.WriteBits(Names.ModuleCount, 8);
  W.WriteBits(Names.ModuleIndex, 8);
  W.WriteBits(Names.ByteCount, 8);
  for (uint32_t i = 0; i < 8; ++i) {
    std::string label;
    if (Names.PatchSettings && Names.PatchSettings->Morphs[i])
      for (char c : Names.PatchSettings->Morphs[i]->Name)
        if (c != 0 && label.size() < 255) label += c;
    W.WriteBits(i, 8);
    W.WriteBits(static_cast<uint8_t>(label.size() + 1), 8);
    W.WriteBits(0, 8);
    for (char c : label) W.WriteBits(static_cast<uint8_t>(c), 8);
  }
  W.EndChunk();
}

void WriteRawChunk(TBitWriter& W, uint8_t Id, const std::vector<uint8_t>& Body) {
  W.BeginChunk(Id);
  W.WriteBytes(Body.data(), Body.size());
  W.EndChunk();
}

TByteBuffer EncodePatchBody(const TPatch& Patch) {
  TBitWriter w;
  WritePatchDescription(w, *Patch.PatchDescription);
  for (uint8_t l = 0; l < 2; ++l) WriteModuleList(w, *Patch.ModuleList[l], l);
  for (uint8_t l = 0; l < 2; ++l) WriteCableList(w, *Patch.CableList[l], l);
  for (uint8_t l = 0; l < 2; ++l) WriteModuleParameters(w, *Patch.ModuleParameters[l], l);
  // The settings come before the morph section: they size the variations it fills.
  WritePatchSettings(w, *Patch.PatchSettings);
  WriteMorphParameters(w, *Patch.MorphParameters);
  WriteKnobList(w, *Patch.KnobList);
  WriteControllerList(w, *Patch.ControllerList);
  WriteMorphNames(w, *Patch.MorphNames);
  for (uint8_t l = 0; l < 2; ++l) WriteModuleNames(w, *Patch.ModuleNames[l], l);
  for (uint8_t l = 0; l < 2; ++l) WriteParamNames(w, *Patch.ParamNames[l], l);
  if (!Patch.UnknownChunk1.empty()) WriteRawChunk(w, ChunkUnknown1, Patch.UnknownChunk1);
  if (!Patch.PatchNotes.empty()) WriteRawChunk(w, ChunkPatchNotes, Patch.PatchNotes);
  return w.Bytes();
}

void WritePerformanceRecord(TBitWriter& W, const TPerformanceSettings& Performance) {
  const TPerformanceSettings& p = Performance;
  W.WriteBits(p.PerfValue1, 8);
  W.WriteName(p.PerformanceName);
  for (uint8_t v :
       {p.PerfValue2, p.PerfValue3, p.PerfValue4, p.PerfValue5, p.PerfValue6, p.PerfValue10,
        p.PerfValue11, p.PerfValue7, p.PerfValue12, p.PerfValue8, p.PerfValue9})
    W.WriteBits(v, 8);
  for (const auto& slot : p.Slots) {
    static const TSlotSettings Empty{};
    WriteSlotSettings(W, slot ? *slot : Empty);
  }
}

TByteBuffer EncodePerformanceRecord(const TPerformanceSettings& Performance) {
  TBitWriter w;
  WritePerformanceRecord(w, Performance);
  return w.Bytes();
}
