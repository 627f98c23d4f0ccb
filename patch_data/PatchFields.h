// Each section's fields described once: name, width on the wire, order, and the counts and
// conditions between them. The descriptions drive the readers and writers of the plain records,
// the comparison, the JSON and the random test content; a field added or renamed here reaches
// all of them.
//
// A description is VisitFields(Object, Visitor), listing the fields in wire order. Object may be
// const or not; the visitor sees references into it. What a visitor is asked:
//   Field(Name, Value, Width)        an integer or bool; Width 0: not on the wire
//   Array(Name, Values, Width)       a std::array of such, each Width bits
//   Name(Name, Text)                 a name: up to 16 bytes, 0-terminated when shorter
//   Text(Name, Text)                 a text that another section carries
//   Bytes(Name, Values, CountWidth, Width)
//                                    a byte vector; CountWidth > 0: its length goes first in that
//                                    many bits and is not kept; 0: the length is given elsewhere
//   List(CountName, Count, CountWidth, Name, Items)
//                                    a stored count, CountWidth bits, then that many owned items
//   List(Name, Items)                owned items whose number the enclosing shape decides
//   Items(Name, Array)               a fixed number of owned items (std::array of unique_ptr)
//   Section(Name, Pointer)           one owned item
//   When(Condition) -> bool          whether the fields that follow are on the wire; readers and
//                                    writers obey it, while comparison and JSON see every field
//   Group(Number)                    the settings group that the fields that follow belong to
//                                    (0: none); only the settings reader and writer look at it
//
// Sections of a shape of their own (the dispatcher in TPatch, the settings groups, the morph
// blocks, the morph labels, the parameter-name entries, the parameter sets sized by their
// owner) keep hand-written readers and writers, and are described here for the other uses.
// Their widths are the constants below, shared with that code.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "BitMap.h"
#include "G2Catalogue.h"
#include "G2_File.h"

namespace PatchFields {

// Widths used by the hand-written shapes.
inline constexpr int ParamSetModuleIndexBits = 8, ParamSetParamCountBits = 7;
inline constexpr int ParamsVariationIndexBits = 8, ParamValueBits = 7;
inline constexpr int ParametersCountBits = 8;
inline constexpr int SettingsCountBits = 8, SettingsValueBits = 7;
inline constexpr int MorphBlockCountBits = 8, MorphValue4Bits = 4, MorphValue5Bits = 20;
inline constexpr int MorphVariationBits = 4, MorphValue1Bits = 4, MorphValue2Bits = 8,
                     MorphValue3Bits = 4, MorphParamCountBits = 8, MorphValue6Bits = 4;
inline constexpr int MorphNamesByteBits = 8;
inline constexpr int ParamNameValueBits = 24, ParamNameByteBits = 8;

template <typename T, typename U>
using Same = std::is_same<std::remove_const_t<T>, U>;

// What a visitor that has no use for groups or conditions inherits.
struct TVisitorBase {
  void Group(int) {}
  bool When(bool Condition) { return Condition; }
};

// What a visitor inherits that takes every field the description lists, whatever condition the
// wire puts on it, and sees a counted list as its count field and then the list: Self's own List
// of two arguments, beside which Self brings this one with a using-declaration.
template <typename Self>
struct TWholeObjectVisitor : TVisitorBase {
  template <typename N, typename I>
  void List(const char* CountKey, const N& Count, int CountWidth, const char* Key,
            const std::vector<std::unique_ptr<I>>& Items) {
    auto& self = static_cast<Self&>(*this);
    self.Field(CountKey, Count, CountWidth);
    self.List(Key, Items);
  }
  bool When(bool) { return true; }
};

}  // namespace PatchFields

// ---- Plain records: read and written from the description alone ----

template <typename S, typename V>
requires PatchFields::Same<S, TModule>::value void VisitFields(S& s, V& v) {
  v.Field("Value1", s.Value1, 8);
  v.Field("Value2", s.Value2, 8);
  v.Field("Value3", s.Value3, 7);
  v.Field("Value4", s.Value4, 7);
  v.Field("Value5", s.Value5, 8);
  v.Field("Value6", s.Value6, 8);
  v.Bytes("Values", s.Values, 4, 6);
}

template <typename S, typename V>
requires PatchFields::Same<S, TModuleList>::value void VisitFields(S& s, V& v) {
  v.List("ModuleCount", s.ModuleCount, 8, "Modules", s.Modules);
}

template <typename S, typename V>
requires PatchFields::Same<S, TCable>::value void VisitFields(S& s, V& v) {
  v.Field("Value1", s.Value1, 3);
  v.Field("Value2", s.Value2, 8);
  v.Field("Value3", s.Value3, 6);
  v.Field("Value4", s.Value4, 1);
  v.Field("Value5", s.Value5, 8);
  v.Field("Value6", s.Value6, 6);
}

template <typename S, typename V>
requires PatchFields::Same<S, TCableList>::value void VisitFields(S& s, V& v) {
  v.Field("Value1", s.Value1, 12);
  v.List("CableCount", s.CableCount, 10, "Cables", s.Cables);
}

template <typename S, typename V>
requires PatchFields::Same<S, TMorphParameter>::value void VisitFields(S& s, V& v) {
  v.Field("Value1", s.Value1, 2);
  v.Field("Value2", s.Value2, 8);
  v.Field("Value3", s.Value3, 7);
  v.Field("Value4", s.Value4, 4);
  v.Field("Value5", s.Value5, 8);
}

template <typename S, typename V>
requires PatchFields::Same<S, TKnob>::value void VisitFields(S& s, V& v) {
  v.Field("Assigned", s.Assigned, 1);
  // The reader sees only the 1-bit value, the writer sends only that bit.
  if (!v.When((s.Assigned & 1) == 1)) return;
  v.Field("Value1", s.Value1, 2);
  v.Field("Value2", s.Value2, 8);
  v.Field("Value3", s.Value3, 2);
  v.Field("Value4", s.Value4, 7);
}

template <typename S, typename V>
requires PatchFields::Same<S, TKnobList>::value void VisitFields(S& s, V& v) {
  v.List("KnobCount", s.KnobCount, 16, "Knobs", s.Knobs);
}

template <typename S, typename V>
requires PatchFields::Same<S, TController>::value void VisitFields(S& s, V& v) {
  v.Field("Value1", s.Value1, 7);
  v.Field("Value2", s.Value2, 2);
  v.Field("Value3", s.Value3, 8);
  v.Field("Value4", s.Value4, 7);
}

template <typename S, typename V>
requires PatchFields::Same<S, TControllerList>::value void VisitFields(S& s, V& v) {
  v.List("ControllerCount", s.ControllerCount, 7, "Controllers", s.Controllers);
}

template <typename S, typename V>
requires PatchFields::Same<S, TModuleName>::value void VisitFields(S& s, V& v) {
  v.Field("ModuleIndex", s.ModuleIndex, 8);
  v.Name("Name", s.Name);
}

template <typename S, typename V>
requires PatchFields::Same<S, TModuleNames>::value void VisitFields(S& s, V& v) {
  v.Field("Value1", s.Value1, 6);
  v.List("NameCount", s.NameCount, 8, "Names", s.Names);
}

template <typename S, typename V>
requires PatchFields::Same<S, TParamNames>::value void VisitFields(S& s, V& v) {
  v.List("ModuleCount", s.ModuleCount, 8, "Modules", s.Modules);
}

template <typename S, typename V>
requires PatchFields::Same<S, TPatchDescription>::value void VisitFields(S& s, V& v) {
  v.Array("HeadBytes", s.HeadBytes, 8);
  v.Field("Value1", s.Value1, 5);
  v.Field("Value2", s.Value2, 5);
  v.Field("Value3", s.Value3, 14);
  v.Field("Value4", s.Value4, 3);
  v.Array("Flags", s.Flags, 1);
  v.Field("Value5", s.Value5, 2);
  v.Field("ActiveVariation", s.ActiveVariation, 8);
  v.Field("Value6", s.Value6, 8);
  v.Field("Value7", s.Value7, 12);  // 12 bits on the wire, the low 8 kept
}

template <typename S, typename V>
requires PatchFields::Same<S, TSlotSettings>::value void VisitFields(S& s, V& v) {
  v.Name("PatchName", s.PatchName);
  v.Field("SlotValue5", s.SlotValue5, 8);
  v.Field("SlotValue6", s.SlotValue6, 8);
  v.Field("SlotValue7", s.SlotValue7, 8);
  v.Field("SlotValue1", s.SlotValue1, 8);
  v.Field("SlotValue2", s.SlotValue2, 8);
  v.Field("SlotValue8", s.SlotValue8, 8);
  v.Field("SlotValue9", s.SlotValue9, 8);
  v.Field("SlotValue10", s.SlotValue10, 8);
  v.Field("SlotValue3", s.SlotValue3, 8);
  v.Field("SlotValue4", s.SlotValue4, 8);
}

template <typename S, typename V>
requires PatchFields::Same<S, TPerformanceSettings>::value void VisitFields(S& s, V& v) {
  v.Field("PerfValue1", s.PerfValue1, 8);
  v.Name("PerformanceName", s.PerformanceName);
  v.Field("PerfValue2", s.PerfValue2, 8);
  v.Field("PerfValue3", s.PerfValue3, 8);
  v.Field("PerfValue4", s.PerfValue4, 8);
  v.Field("PerfValue5", s.PerfValue5, 8);
  v.Field("PerfValue6", s.PerfValue6, 8);
  v.Field("PerfValue10", s.PerfValue10, 8);
  v.Field("PerfValue11", s.PerfValue11, 8);
  v.Field("PerfValue7", s.PerfValue7, 8);
  v.Field("PerfValue12", s.PerfValue12, 8);
  v.Field("PerfValue8", s.PerfValue8, 8);
  v.Field("PerfValue9", s.PerfValue9, 8);
  v.Items("Slots", s.Slots);
}

// ---- Shapes of their own: described for comparison, JSON and random content ----

template <typename S, typename V>
requires PatchFields::Same<S, TParams>::value void VisitFields(S& s, V& v) {
  using namespace PatchFields;
  v.Field("VariationIndex", s.VariationIndex, ParamsVariationIndexBits);
  v.Bytes("Values", s.Values, 0, ParamValueBits);  // as many as the set's ParamCount
}

template <typename S, typename V>
requires PatchFields::Same<S, TParamSet>::value void VisitFields(S& s, V& v) {
  using namespace PatchFields;
  v.Field("ModuleIndex", s.ModuleIndex, ParamSetModuleIndexBits);
  v.Field("ParamCount", s.ParamCount, ParamSetParamCountBits);
  v.List("Params", s.Params);  // one per variation of the owner
}

template <typename S, typename V>
requires PatchFields::Same<S, TModuleParameters>::value void VisitFields(S& s, V& v) {
  v.Field("SetCount", s.SetCount, PatchFields::ParametersCountBits);
  v.Field("VariationCount", s.VariationCount, PatchFields::ParametersCountBits);
  v.List("ParamSets", s.ParamSets);  // SetCount of them
}

template <typename S, typename V>
requires PatchFields::Same<S, TMorphParameters>::value void VisitFields(S& s, V& v) {
  using namespace PatchFields;
  v.Field("VariationCount", s.VariationCount, MorphBlockCountBits);
  v.Field("Value4", s.Value4, MorphValue4Bits);
  v.Field("Value5", s.Value5, MorphValue5Bits);
  // Repeated in every block; the last block's values are kept.
  v.Field("Value1", s.Value1, MorphValue1Bits);
  v.Array("Value2", s.Value2, MorphValue2Bits);
  v.Field("Value3", s.Value3, MorphValue3Bits);
  v.Field("Value6", s.Value6, MorphValue6Bits);
}

template <typename S, typename V>
requires PatchFields::Same<S, TMorph>::value void VisitFields(S& s, V& v) {
  using namespace PatchFields;
  v.Array("Dials", s.Dials, SettingsValueBits);
  v.Array("Modes", s.Modes, SettingsValueBits);
  v.Text("Name", s.Name);  // the morph labels section carries it
}

// The settings groups in wire order: group 0 holds the morphs' dials and modes, groups 1 to 6
// these variation fields, one record per variation, SettingsValueBits each.
template <typename S, typename V>
requires PatchFields::Same<S, TVariation>::value void VisitFields(S& s, V& v) {
  using namespace PatchFields;
  v.Group(1), v.Field("PatchVolume", s.PatchVolume, SettingsValueBits);
  v.Field("VolumeAux", s.VolumeAux, SettingsValueBits);
  v.Group(2), v.Field("GlideType", s.GlideType, SettingsValueBits);
  v.Field("GlideSpeed", s.GlideSpeed, SettingsValueBits);
  v.Group(3), v.Field("Bend", s.Bend, SettingsValueBits);
  v.Field("BendRange", s.BendRange, SettingsValueBits);
  v.Group(4), v.Field("VibratoMod", s.VibratoMod, SettingsValueBits);
  v.Field("VibratoDepth", s.VibratoDepth, SettingsValueBits);
  v.Field("VibratoRate", s.VibratoRate, SettingsValueBits);
  v.Group(5), v.Field("Arpeggiator", s.Arpeggiator, SettingsValueBits);
  v.Field("ArpSpeed", s.ArpSpeed, SettingsValueBits);
  v.Field("ArpDirection", s.ArpDirection, SettingsValueBits);
  v.Field("ArpOctaves", s.ArpOctaves, SettingsValueBits);
  v.Group(6), v.Field("OctaveShift", s.OctaveShift, SettingsValueBits);
  v.Field("SustainPedal", s.SustainPedal, SettingsValueBits);
  v.Group(0);
  v.List("MorphParams", s.MorphParams);  // the morph section's block for this variation
}

template <typename S, typename V>
requires PatchFields::Same<S, TPatchSettings>::value void VisitFields(S& s, V& v) {
  using namespace PatchFields;
  v.Field("GroupCount", s.GroupCount, SettingsCountBits);
  v.Field("VariationCount", s.VariationCount, SettingsCountBits);
  v.Items("Morphs", s.Morphs);
  v.List("Variations", s.Variations);
}

template <typename S, typename V>
requires PatchFields::Same<S, TParamName>::value void VisitFields(S& s, V& v) {
  using namespace PatchFields;
  v.Field("Value1", s.Value1, ParamNameValueBits);
  v.Field("Value2", s.Value2, ParamNameValueBits);
  v.Field("Value3", s.Value3, ParamNameByteBits);
}

template <typename S, typename V>
requires PatchFields::Same<S, TParamNamesParam>::value void VisitFields(S& s, V& v) {
  using namespace PatchFields;
  v.Field("ParamIndex", s.ParamIndex, ParamNameByteBits);
  v.Field("NameBytes", s.NameBytes, ParamNameByteBits);  // sent as the length, one more
  v.Field("Value1", s.Value1, ParamNameByteBits);
  v.List("Names", s.Names);  // NameBytes / 7 of them
}

template <typename S, typename V>
requires PatchFields::Same<S, TParamNamesModule>::value void VisitFields(S& s, V& v) {
  using namespace PatchFields;
  v.Field("ModuleIndex", s.ModuleIndex, ParamNameByteBits);
  v.Field("ByteCount", s.ByteCount, ParamNameByteBits);
  v.List("Params", s.Params);  // as many as ByteCount holds
}

template <typename S, typename V>
requires PatchFields::Same<S, TMorphNames>::value void VisitFields(S& s, V& v) {
  using namespace PatchFields;
  v.Field("Location", s.Location, 0);  // set by Init, never read
  v.Field("ModuleCount", s.ModuleCount, MorphNamesByteBits);
  v.Field("ModuleIndex", s.ModuleIndex, MorphNamesByteBits);
  v.Field("ByteCount", s.ByteCount, MorphNamesByteBits);
}

// The sections in the order the G2 sends them; the patch is written in this order. The settings
// come before the morph section: they size the variations it fills.
template <typename S, typename V>
requires PatchFields::Same<S, TPatch>::value void VisitFields(S& s, V& v) {
  v.Section("PatchDescription", s.PatchDescription);
  v.Items("ModuleList", s.ModuleList);
  v.Items("CableList", s.CableList);
  v.Items("ModuleParameters", s.ModuleParameters);
  v.Section("PatchSettings", s.PatchSettings);
  v.Section("MorphParameters", s.MorphParameters);
  v.Section("KnobList", s.KnobList);
  v.Section("ControllerList", s.ControllerList);
  v.Section("MorphNames", s.MorphNames);
  v.Items("ModuleNames", s.ModuleNames);
  v.Items("ParamNames", s.ParamNames);
  v.Bytes("UnknownChunk1", s.UnknownChunk1, 0, 8);
  v.Bytes("PatchNotes", s.PatchNotes, 0, 8);
}

// The chunk ids of the patch's byte sections, by the names above.
inline uint8_t RawChunkId(std::string_view Key) {
  if (Key == "UnknownChunk1") return G2::ChunkUnknown1;
  if (Key == "PatchNotes") return G2::ChunkPatchNotes;
  throw std::logic_error("no chunk id for the byte section " + std::string(Key));
}

// ---- The settings groups ----

namespace PatchFields {

inline constexpr int SettingsGroups = 7;     // group 0, the morphs, and the six of TVariation
inline constexpr int MorphGroupValues = 16;  // eight dials, then eight modes
inline constexpr int MaxGroupValues = 16;

// The variation fields of one settings group, in wire order.
template <typename S>
class TGroupFields : public TVisitorBase {
 public:
  using Value = std::conditional_t<std::is_const_v<S>, const uint8_t, uint8_t>;

  TGroupFields(S& Variation, int AGroup) : Wanted(AGroup) { VisitFields(Variation, *this); }

  void Group(int Number) { Current = Number; }
  void Field(const char* Key, Value& Field, int) {
    if (Current != Wanted) return;
    Names[Count] = Key;
    Fields[Count++] = &Field;
  }
  template <typename L>
  void List(const char*, L&) {}

  std::array<Value*, MaxGroupValues> Fields{};
  std::array<const char*, MaxGroupValues> Names{};
  int Count = 0;

 private:
  int Wanted;
  int Current = 0;
};

// The fields of each group, as many as a record has values; group 0's are not listed.
inline const std::array<TGroupFields<const TVariation>, SettingsGroups>& GroupFieldsOf() {
  static const TVariation variation;
  static const std::array<TGroupFields<const TVariation>, SettingsGroups> groups = [] {
    return std::array<TGroupFields<const TVariation>, SettingsGroups>{
        TGroupFields<const TVariation>(variation, -1),
        {variation, 1},
        {variation, 2},
        {variation, 3},
        {variation, 4},
        {variation, 5},
        {variation, 6}};
  }();
  return groups;
}

// Values per record of each group.
inline const std::array<int, SettingsGroups>& GroupValues() {
  static const std::array<int, SettingsGroups> counts = [] {
    std::array<int, SettingsGroups> c{MorphGroupValues};
    for (int group = 1; group < SettingsGroups; ++group) c[group] = GroupFieldsOf()[group].Count;
    return c;
  }();
  return counts;
}

}  // namespace PatchFields

// ---- Reading a plain record ----

class TFieldReader : public PatchFields::TVisitorBase {
 public:
  TFieldReader(TStream& AStream, TPatchChunk& AChunk) : Stream(AStream), Chunk(AChunk) {}

  template <typename T>
  void Field(const char* Key, T& Value, int Width) {
    Element(Key, -1, Value, Width);
  }
  template <typename T, size_t N>
  void Array(const char* Key, std::array<T, N>& Values, int Width) {
    for (size_t i = 0; i < N; ++i) Element(Key, static_cast<int32_t>(i), Values[i], Width);
  }
  void Name(const char* Key, std::string& Text) { Text = Chunk.ReadName(Stream, Key); }
  void Text(const char*, std::string&) {}
  void Bytes(const char* Key, std::vector<uint8_t>& Values, int CountWidth, int Width) {
    if (CountWidth == 0) return;
    {
      TBitMapScope scope(Chunk, Key);
      Values.assign(Chunk.ReadBits(Stream, static_cast<uint8_t>(CountWidth), "Count"), 0);
    }
    for (size_t i = 0; i < Values.size(); ++i)
      Element(Key, static_cast<int32_t>(i), Values[i], Width);
  }
  template <typename C, typename T>
  void List(const char* CountKey, C& Count, int CountWidth, const char* Key,
            std::vector<std::unique_ptr<T>>& Items) {
    Field(CountKey, Count, CountWidth);
    Items.clear();
    Items.resize(Count);
    for (size_t i = 0; i < Items.size(); ++i) {
      TBitMapScope scope(Chunk, Key, static_cast<int32_t>(i));
      Items[i] = std::make_unique<T>();
      Items[i]->Read(Stream, Chunk);
    }
  }
  template <typename T>
  void List(const char*, std::vector<std::unique_ptr<T>>&) {}
  template <typename T, size_t N>
  void Items(const char* Key, std::array<std::unique_ptr<T>, N>& Items) {
    for (size_t i = 0; i < N; ++i) {
      TBitMapScope scope(Chunk, Key, static_cast<int32_t>(i));
      Items[i]->Read(Stream, Chunk);
    }
  }
  template <typename T>
  void Section(const char*, std::unique_ptr<T>&) {}

 private:
  template <typename T>
  void Element(const char* Key, int32_t Index, T& Value, int Width) {
    if (Width == 0) return;
    const uint32_t bits = Chunk.ReadBits(Stream, static_cast<uint8_t>(Width), Key, Index);
    if constexpr (std::is_same_v<T, bool>)
      Value = bits == 1;
    else
      Value = static_cast<T>(bits);
  }

  TStream& Stream;
  TPatchChunk& Chunk;
};

// Reads a plain record's fields in wire order.
template <typename T>
void ReadFields(T& Object, TStream& Stream, TPatchChunk& Chunk) {
  TFieldReader reader(Stream, Chunk);
  VisitFields(Object, reader);
}
