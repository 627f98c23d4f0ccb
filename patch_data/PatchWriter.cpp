/*
 * Turns the in-memory patch and performance objects into the bit stream that their readers decode.
 * EncodePatchBody visits the patch's sections with TChunkWriter, which picks a WriteChunk overload
 * by type; that opens a chunk, writes its body and closes it. Plain bodies go through
 * TFieldWriter, which follows the field descriptions, while parameters, settings, morphs and names
 * have code of their own because their sizes or layout depend on other data. One TBitWriter is
 * passed by reference through all of this, so the order of calls is the order on the wire.
 */
#include "PatchWriter.h"

#include <algorithm>

#include "PatchFields.h"

using namespace PatchFields;

namespace {

// The item at Index, or a default one where the list is short or the entry was left null.
template <typename T>
const T& ItemOrDefault(const std::vector<std::unique_ptr<T>>& List, size_t Index) {
  // One shared default per type, alive until the program ends, so the returned reference stays
  // valid; a reference to a list item lasts only as long as that item.
  static const T Default{};
  return Index < List.size() && List[Index] ? *List[Index] : Default;
}

template <typename T>
uint32_t CountFor(const std::vector<T>& List, uint32_t Max) {
  // Compares at full size before narrowing: with Max 255, a list of 300 gives 255 and not the 44
  // that a cut to 8 bits would leave.
  return static_cast<uint32_t>(std::min<size_t>(List.size(), Max));
}

// Writes a record's fields in wire order; the items of its lists through WriteItem.
class TFieldWriter : public TVisitorBase {
 public:
  explicit TFieldWriter(TBitWriter& AW) : W(AW) {}

  template <typename T>
  void Field(const char*, const T& Value, int Width) {
    // A width of 0 puts nothing on the wire.
    if (Width > 0) W.WriteBits(static_cast<uint32_t>(Value), static_cast<uint8_t>(Width));
  }
  template <typename T, size_t N>
  void Array(const char* Key, const std::array<T, N>& Values, int Width) {
    for (const auto& value : Values) Field(Key, value, Width);
  }
  void Name(const char*, const std::string& Text) { W.WriteName(Text); }
  void Text(const char*, const std::string&) {}
  void Bytes(const char* Key, const std::vector<uint8_t>& Values, int CountWidth, int Width) {
    // Without a count width no length can be announced, so the values are left out too.
    if (CountWidth == 0) return;
    const uint32_t n = CountFor(Values, (1u << CountWidth) - 1);
    W.WriteBits(n, static_cast<uint8_t>(CountWidth));
    for (uint32_t i = 0; i < n; ++i) Field(Key, Values[i], Width);
  }
  // The count sent is the list's length, cut to its width; the stored count is not consulted.
  template <typename C, typename T>
  void List(const char*, const C&, int CountWidth, const char*,
            const std::vector<std::unique_ptr<T>>& Items) {
    // The same n limits both the count and the loop, so they agree: 20 items under a 4-bit count
    // go out as 15 followed by 15 items.
    const uint32_t n = CountFor(Items, (1u << CountWidth) - 1);
    W.WriteBits(n, static_cast<uint8_t>(CountWidth));
    for (uint32_t i = 0; i < n; ++i) Item(ItemOrDefault(Items, i));
  }
  // A list passed without a count is not written here; the function for the enclosing item has to
  // write its entries, as WriteParamSet does for each variation.
  template <typename T>
  void List(const char*, const std::vector<std::unique_ptr<T>>&) {}
  template <typename T, size_t N>
  void Items(const char*, const std::array<std::unique_ptr<T>, N>& Items) {
    // No count goes out for a fixed array, so a null slot must still be written, or later items
    // would move up one place.
    static const T Default{};
    for (const auto& item : Items) Item(item ? *item : Default);
  }
  template <typename T>
  void Section(const char*, const std::unique_ptr<T>&) {}

  template <typename T>
  void Item(const T& Object) {
    // A parameter-name module sizes its names from NameBytes, which the plain field walk does not
    // do, so it goes to its own writer.
    if constexpr (std::is_same_v<T, TParamNamesModule>)
      WriteParamNamesModule(W, Object);
    else
      VisitFields(Object, *this);
  }

 private:
  // Shared with the caller, so nested items carry on at the bit where the last field ended.
  TBitWriter& W;
};

template <typename T>
void WriteFields(TBitWriter& W, const T& Object) {
  TFieldWriter writer(W);
  VisitFields(Object, writer);
}

}  // namespace

// ---- Items ----

void WriteModule(TBitWriter& W, const TModule& Module) { WriteFields(W, Module); }

void WriteCable(TBitWriter& W, const TCable& Cable) { WriteFields(W, Cable); }

// ParamCount comes from the caller and decides how many values follow the fields. With ParamCount
// 5 and three stored values, two zeros are added; with seven stored, the last two are left out.
void WriteParams(TBitWriter& W, const TParams& Params, int32_t ParamCount) {
  WriteFields(W, Params);
  for (int32_t i = 0; i < ParamCount; ++i)
    W.WriteBits(static_cast<size_t>(i) < Params.Values.size() ? Params.Values[i] : 0,
                ParamValueBits);
}

void WriteParamSet(TBitWriter& W, const TParamSet& Set, uint8_t VariationCount) {
  // Masked to the bits that the ParamCount field carries, so the number of values written for each
  // variation matches the count announced.
  const int32_t paramCount = Set.ParamCount & ((1 << ParamSetParamCountBits) - 1);
  WriteFields(W, Set);  // ModuleIndex and the low bits of ParamCount
  // Stands in for a variation that is null or past the end of Params: with VariationCount 9 and
  // eight entries, the ninth is written from it.
  static const TParams Empty(nullptr);
  for (size_t i = 0; i < VariationCount; ++i)
    WriteParams(W, i < Set.Params.size() && Set.Params[i] ? *Set.Params[i] : Empty, paramCount);
}

void WriteMorphParameter(TBitWriter& W, const TMorphParameter& Param) { WriteFields(W, Param); }

void WriteKnob(TBitWriter& W, const TKnob& Knob) { WriteFields(W, Knob); }

void WriteController(TBitWriter& W, const TController& Controller) { WriteFields(W, Controller); }

void WriteModuleName(TBitWriter& W, const TModuleName& Name) { WriteFields(W, Name); }

namespace {

// Names that an entry with this NameBytes carries: (Length - 1) / 7 with Length = NameBytes + 1
// kept in 8 bits, so 255 (a length of 0) carries none.
int32_t NamesFor(uint8_t NameBytes) {
  // NameBytes 14 gives length 15 and two names; 13 gives one. For 255 the length wraps to 0, and
  // -1 / 7 rounds toward zero to give none.
  const int32_t length = static_cast<uint8_t>(NameBytes + 1);
  return (length - 1) / 7;
}

}  // namespace

int32_t ParamNamesByteCount(const TParamNamesModule& Module) {
  int32_t bytes = 0;
  // Three bytes for index, length and Value1, then seven for each name. Entries with NameBytes 7
  // and 0 make 10 + 3 = 13. This must change together with the layout in WriteParamNamesModule.
  for (const auto& param : Module.Params) bytes += 3 + 7 * (param ? NamesFor(param->NameBytes) : 0);
  return bytes;
}

void WriteParamNamesModule(TBitWriter& W, const TParamNamesModule& Module) {
  W.WriteBits(Module.ModuleIndex, ParamNameByteBits);
  // ByteCount goes out as stored and no entry count is sent, so the caller must set it from
  // ParamNamesByteCount after changing Params.
  W.WriteBits(static_cast<uint32_t>(Module.ByteCount), ParamNameByteBits);
  for (size_t i = 0; i < Module.Params.size(); ++i) {
    const TParamNamesParam& param = ItemOrDefault(Module.Params, i);
    W.WriteBits(param.ParamIndex, ParamNameByteBits);
    // The wire holds a length one above NameBytes, in 8 bits, so 255 is sent as 0.
    W.WriteBits(static_cast<uint8_t>(param.NameBytes + 1), ParamNameByteBits);
    W.WriteBits(param.Value1, ParamNameByteBits);
    const int32_t names = NamesFor(param.NameBytes);
    // The announced length rules, not the list: NameBytes 14 with one stored name writes that name
    // and a default one.
    for (int32_t k = 0; k < names; ++k) {
      const TParamName& name = ItemOrDefault(param.Names, static_cast<size_t>(k));
      WriteFields(W, name);
    }
  }
}

void WriteSlotSettings(TBitWriter& W, const TSlotSettings& Slot) { WriteFields(W, Slot); }

// ---- Chunks ----

namespace {

// Negative, so it cannot equal a location, which callers pass as a uint8_t.
constexpr int NoLocation = -1;

// A chunk that holds a section's fields, after the location when the section has one.
template <typename TSection>
void WriteFieldsChunk(TBitWriter& W, uint8_t Id, const TSection& Section, int Location) {
  W.BeginChunk(Id);
  if (Location != NoLocation) W.WriteBits(static_cast<uint32_t>(Location), 2);
  WriteFields(W, Section);
  W.EndChunk();
}

}  // namespace

// The sections whose chunk is their fields alone (after the location, for those in two areas).
void WritePatchDescription(TBitWriter& W, const TPatchDescription& S) {
  WriteFieldsChunk(W, ChunkPatchDescription, S, NoLocation);
}
void WriteModuleList(TBitWriter& W, const TModuleList& S, uint8_t L) {
  WriteFieldsChunk(W, ChunkModuleList, S, L);
}
void WriteCableList(TBitWriter& W, const TCableList& S, uint8_t L) {
  WriteFieldsChunk(W, ChunkCableList, S, L);
}
void WriteKnobList(TBitWriter& W, const TKnobList& S) {
  WriteFieldsChunk(W, ChunkKnobs, S, NoLocation);
}
void WriteControllerList(TBitWriter& W, const TControllerList& S) {
  WriteFieldsChunk(W, ChunkControllers, S, NoLocation);
}
void WriteModuleNames(TBitWriter& W, const TModuleNames& S, uint8_t L) {
  WriteFieldsChunk(W, ChunkModuleNames, S, L);
}
void WriteParamNames(TBitWriter& W, const TParamNames& S, uint8_t L) {
  WriteFieldsChunk(W, ChunkParamNames, S, L);
}

void WriteModuleParameters(TBitWriter& W, const TModuleParameters& Parameters, uint8_t Location) {
  W.BeginChunk(ChunkParameters);
  W.WriteBits(Location, 2);
  // The set count follows the list, but the variation count is the stored one and is handed to
  // each set, so all sets carry the same number of variations.
  const uint32_t count = CountFor(Parameters.ParamSets, (1u << ParametersCountBits) - 1);
  W.WriteBits(count, ParametersCountBits);
  W.WriteBits(Parameters.VariationCount, ParametersCountBits);
  static const TParamSet Empty(nullptr);
  for (uint32_t i = 0; i < count; ++i)
    WriteParamSet(W, Parameters.ParamSets[i] ? *Parameters.ParamSets[i] : Empty,
                  Parameters.VariationCount);
  W.EndChunk();
}

void WritePatchSettings(TBitWriter& W, const TPatchSettings& Settings) {
  W.BeginChunk(ChunkParameters);
  // Module parameters use the same chunk id; the location is what marks this chunk as the patch
  // settings.
  W.WriteBits(LocationPatchSettings, 2);
  const uint32_t count = CountFor(Settings.Variations, (1u << SettingsCountBits) - 1);
  W.WriteBits(Settings.GroupCount, SettingsCountBits);
  W.WriteBits(count, SettingsCountBits);

  const auto& groupValues = GroupValues();
  for (int group = 0; group < SettingsGroups; ++group) {
    // Groups are numbered from 1 on the wire, so group 0, the morphs, is sent as 1. Its value
    // count follows, and then one record per variation.
    W.WriteBits(group + 1u, SettingsCountBits);
    W.WriteBits(static_cast<uint32_t>(groupValues[group]), SettingsValueBits);
    for (uint32_t v = 0; v < count; ++v) {
      W.WriteBits(v, SettingsCountBits);
      if (group == 0) {
        // All eight dials go before the eight modes, the order in which TPatchSettings::Read
        // splits them. Morphs hold nine variations, so a record from index 9 on carries zeros.
        for (int m = 0; m < 8; ++m)
          W.WriteBits(v < 9 && Settings.Morphs[m] ? Settings.Morphs[m]->Dials[v] : 0,
                      SettingsValueBits);
        for (int m = 0; m < 8; ++m)
          W.WriteBits(v < 9 && Settings.Morphs[m] ? Settings.Morphs[m]->Modes[v] : 0,
                      SettingsValueBits);
        continue;
      }
      // Fields are taken in TGroupFields order, the same order that Read stores them in.
      const TGroupFields<const TVariation> fields(ItemOrDefault(Settings.Variations, v), group);
      for (int i = 0; i < fields.Count; ++i) W.WriteBits(*fields.Fields[i], SettingsValueBits);
    }
  }
  W.EndChunk();
}

void WriteMorphParameters(TBitWriter& W, const TMorphParameters& Morph) {
  static const std::vector<std::unique_ptr<TVariation>> NoVariations;
  // The morph assignments live in the variations of the patch settings, not in this section;
  // without settings the chunk announces 0 blocks.
  const auto& variations = Morph.PatchSettings ? Morph.PatchSettings->Variations : NoVariations;
  // The limit is not reduced by one as elsewhere, because this width belongs to the block index
  // and not the count: 4 bits allow indexes 0 to 15, thus 16 blocks.
  const uint32_t blocks = CountFor(variations, 1u << MorphVariationBits);

  W.BeginChunk(ChunkMorphParameters);
  W.WriteBits(blocks, MorphBlockCountBits);
  W.WriteBits(Morph.Value4, MorphValue4Bits);
  W.WriteBits(static_cast<uint32_t>(Morph.Value5), MorphValue5Bits);
  for (uint32_t v = 0; v < blocks; ++v) {
    W.WriteBits(v, MorphVariationBits);
    // Value1 to Value3 open each block and Value6 closes it; they belong to the section, so every
    // block repeats them.
    W.WriteBits(Morph.Value1, MorphValue1Bits);
    for (uint8_t b : Morph.Value2) W.WriteBits(b, MorphValue2Bits);
    W.WriteBits(Morph.Value3, MorphValue3Bits);
    const TVariation& var = ItemOrDefault(variations, v);
    const uint32_t n = CountFor(var.MorphParams, (1u << MorphParamCountBits) - 1);
    W.WriteBits(n, MorphParamCountBits);
    for (uint32_t i = 0; i < n; ++i) WriteMorphParameter(W, ItemOrDefault(var.MorphParams, i));
    W.WriteBits(Morph.Value6, MorphValue6Bits);
  }
  W.EndChunk();
}

void WriteMorphNames(TBitWriter& W, const TMorphNames& Names) {
  W.BeginChunk(ChunkParamNames);
  W.WriteBits(LocationPatchSettings, 2);
  WriteFields(W, Names);
  for (uint32_t i = 0; i < 8; ++i) {
    // The label is rebuilt from the morph's name without its 0 bytes; a missing morph or missing
    // settings leaves it empty, but its entry is still written.
    std::string label;
    if (Names.PatchSettings && Names.PatchSettings->Morphs[i])
      for (char c : Names.PatchSettings->Morphs[i]->Name)
        if (c != 0 && label.size() < 255) label += c;
    W.WriteBits(i, MorphNamesByteBits);
    // Sent as size plus one, as in WriteParamNamesModule: an empty label gives 1, five characters
    // give 6, and 255 wraps to 0.
    W.WriteBits(static_cast<uint8_t>(label.size() + 1), MorphNamesByteBits);
    W.WriteBits(0, MorphNamesByteBits);
    // Converted to uint8_t first, since a signed char above 127 would otherwise widen to a value
    // with all its high bits set.
    for (char c : label) W.WriteBits(static_cast<uint8_t>(c), MorphNamesByteBits);
  }
  W.EndChunk();
}

void WriteRawChunk(TBitWriter& W, uint8_t Id, const std::vector<uint8_t>& Body) {
  W.BeginChunk(Id);
  W.WriteBytes(Body.data(), Body.size());
  W.EndChunk();
}

namespace {

// Each section as its own chunk; the lists of two (the voice and FX areas) carry the location.
void WriteChunk(TBitWriter& W, const TPatchDescription& S) { WritePatchDescription(W, S); }
void WriteChunk(TBitWriter& W, const TPatchSettings& S) { WritePatchSettings(W, S); }
void WriteChunk(TBitWriter& W, const TMorphParameters& S) { WriteMorphParameters(W, S); }
void WriteChunk(TBitWriter& W, const TKnobList& S) { WriteKnobList(W, S); }
void WriteChunk(TBitWriter& W, const TControllerList& S) { WriteControllerList(W, S); }
void WriteChunk(TBitWriter& W, const TMorphNames& S) { WriteMorphNames(W, S); }
void WriteChunk(TBitWriter& W, const TModuleList& S, uint8_t L) { WriteModuleList(W, S, L); }
void WriteChunk(TBitWriter& W, const TCableList& S, uint8_t L) { WriteCableList(W, S, L); }
void WriteChunk(TBitWriter& W, const TModuleParameters& S, uint8_t L) {
  WriteModuleParameters(W, S, L);
}
void WriteChunk(TBitWriter& W, const TModuleNames& S, uint8_t L) { WriteModuleNames(W, S, L); }
void WriteChunk(TBitWriter& W, const TParamNames& S, uint8_t L) { WriteParamNames(W, S, L); }

// Walks the patch's sections in the order its description gives, which is the order the G2
// sends them in.
class TChunkWriter {
 public:
  explicit TChunkWriter(TBitWriter& AW) : W(AW) {}

  template <typename T>
  void Section(const char*, const std::unique_ptr<T>& Item) {
    // Item must not be null: a single section has no default to fall back on, unlike the slots in
    // Items.
    WriteChunk(W, *Item);
  }
  template <typename T, size_t N>
  void Items(const char*, const std::array<std::unique_ptr<T>, N>& Items) {
    static const T Default{};
    // The array index is the location, so both areas of one section go out before the next section
    // begins.
    for (uint8_t l = 0; l < N; ++l) WriteChunk(W, Items[l] ? *Items[l] : Default, l);
  }
  // A chunk kept as it came; none is written for an empty one.
  void Bytes(const char* Key, const std::vector<uint8_t>& Values, int, int) {
    // The chunk id is found from the field's key, so the key in the field description matters
    // here.
    if (!Values.empty()) WriteRawChunk(W, RawChunkId(Key), Values);
  }

 private:
  TBitWriter& W;
};

}  // namespace

TByteBuffer EncodePatchBody(const TPatch& Patch) {
  TBitWriter w;
  TChunkWriter writer(w);
  // The field description alone sets the order of chunks; reordering it changes the encoded patch.
  VisitFields(Patch, writer);
  return w.Bytes();
}

// The record is bare fields with no chunk header around them.
void WritePerformanceRecord(TBitWriter& W, const TPerformanceSettings& Performance) {
  WriteFields(W, Performance);
}

TByteBuffer EncodePerformanceRecord(const TPerformanceSettings& Performance) {
  TBitWriter w;
  WritePerformanceRecord(w, Performance);
  return w.Bytes();
}
