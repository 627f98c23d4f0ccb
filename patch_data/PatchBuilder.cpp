/*
 * Builds a patch in memory instead of decoding one. The constructor empties the given patch, the
 * Add methods append entries and return references for the caller to fill in, and Done walks the
 * finished tree to set the counts from the list lengths. Until Done has run, most counts do not
 * match their lists, so it has to be the last call before the patch is used.
 */
#include "PatchBuilder.h"

#include <algorithm>
#include <type_traits>

#include "PatchFields.h"
#include "PatchWriter.h"

namespace {

constexpr int Variations = 9;

// Walks the field descriptions and sets each announcing count to its list's length.
class TCounts : public PatchFields::TVisitorBase {
 public:
  // Children are filled first, through the callbacks that VisitFields makes. The type checks then
  // set the counts of three classes directly, at compile time, so other types pay nothing for
  // them.
  template <typename T>
  void Fill(T& object) {
    VisitFields(object, *this);
    if constexpr (std::is_same_v<T, TModuleParameters>)
      object.SetCount = static_cast<uint8_t>(object.ParamSets.size());
    if constexpr (std::is_same_v<T, TParamNamesModule>)
      object.ByteCount = ParamNamesByteCount(object);
    if constexpr (std::is_same_v<T, TPatchSettings>)
      object.VariationCount = static_cast<uint8_t>(object.Variations.size());
  }

  // Plain values have no count to derive, so these callbacks do nothing.
  template <typename T>
  void Field(const char*, T&, int) {}
  template <typename T, size_t N>
  void Array(const char*, std::array<T, N>&, int) {}
  void Name(const char*, std::string&) {}
  void Text(const char*, std::string&) {}
  void Bytes(const char*, std::vector<uint8_t>&, int, int) {}
  // The length is narrowed to the count field's own type: 300 entries in a uint8_t count would
  // give 44. A null entry is not walked but still counts.
  template <typename C, typename T>
  void List(const char*, C& count, int, const char* key, std::vector<std::unique_ptr<T>>& items) {
    List(key, items);
    count = static_cast<C>(items.size());
  }
  template <typename T>
  void List(const char*, std::vector<std::unique_ptr<T>>& items) {
    for (auto& item : items)
      if (item) Fill(*item);
  }
  // The array's size is fixed, so there is no count to set, only children to visit.
  template <typename T, size_t N>
  void Items(const char*, std::array<std::unique_ptr<T>, N>& items) {
    for (auto& item : items)
      if (item) Fill(*item);
  }
  template <typename T>
  void Section(const char*, std::unique_ptr<T>& item) {
    if (item) Fill(*item);
  }
};

// The list owns the object through a pointer, so the returned reference stays valid while the list
// grows, until the entry is removed or the list cleared.
template <typename T, typename... A>
T& Append(std::vector<std::unique_ptr<T>>& list, A&&... args) {
  list.push_back(std::make_unique<T>(std::forward<A>(args)...));
  return *list.back();
}

}  // namespace

TPatchBuilder::TPatchBuilder(TPatch& patch) : Patch(patch) {
  Patch.Init();
  Patch.ControllerList->Controllers.clear();  // Init keeps them, as a download does
}

// location indexes a two-element array directly, here and in the other Add methods that take one,
// so it must be 0 or 1.
TModule& TPatchBuilder::AddModule(int location) {
  return Append(Patch.ModuleList[location]->Modules);
}

TCable& TPatchBuilder::AddCable(int location) { return Append(Patch.CableList[location]->Cables); }

TModuleName& TPatchBuilder::AddModuleName(int location, uint8_t module, std::string name) {
  TModuleName& entry = Append(Patch.ModuleNames[location]->Names);
  entry.ModuleIndex = module;
  entry.Name = std::move(name);
  return entry;
}

TParamSet& TPatchBuilder::AddParameters(int location, uint8_t module, int count,
                                        const std::function<uint8_t(int, int)>& value) {
  TModuleParameters& parameters = *Patch.ModuleParameters[location];
  parameters.VariationCount = Variations;
  // The set and its TParams get the same owner pointers as in TModuleParameters::Read, so they
  // find their counts in the same way.
  TParamSet& set = Append(parameters.ParamSets, &parameters);
  set.ModuleIndex = module;
  set.ParamCount = count;
  for (int v = 0; v < Variations; ++v) {
    TParams& values = Append(set.Params, &set);
    values.VariationIndex = static_cast<uint8_t>(v);
    // value is called with the variation first, one variation at a time: a count of 3 gives (0,0),
    // (0,1), (0,2), (1,0) and so on, 27 calls in all.
    for (int p = 0; p < count; ++p) values.Values.push_back(value(v, p));
  }
  return set;
}

TParamNamesModule& TPatchBuilder::AddParamNames(int location, uint8_t module) {
  TParamNamesModule& entry = Append(Patch.ParamNames[location]->Modules);
  entry.ModuleIndex = module;
  return entry;
}

TParamNamesParam& TPatchBuilder::AddParamName(TParamNamesModule& module, uint8_t param,
                                              std::initializer_list<const char*> pieces) {
  TParamNamesParam& entry = Append(module.Params);
  entry.ParamIndex = param;
  // Keeps the form that reading leaves: two pieces give 14, which the reader gets from a wire
  // length of 15.
  entry.NameBytes = static_cast<uint8_t>(7 * pieces.size());
  for (const char* piece : pieces) entry.Names.push_back(PackedName(piece));
  return entry;
}

TMorphParameter& TPatchBuilder::AddMorph(int variation) {
  // There is no range check, so the variation must already exist in the settings.
  return Append(Patch.PatchSettings->Variations[variation]->MorphParams);
}

TKnob& TPatchBuilder::AddKnob() { return Append(Patch.KnobList->Knobs); }

TController& TPatchBuilder::AddController() { return Append(Patch.ControllerList->Controllers); }

TPatch& TPatchBuilder::Done() {
  TCounts counts;
  // Counts are computed anew from the lengths, so Done may be called again after further Add
  // calls.
  counts.Fill(Patch);
  // One morph block per variation of the settings, as many as its 4-bit index numbers.
  Patch.MorphParameters->VariationCount =
      static_cast<uint8_t>(std::min<size_t>(Patch.PatchSettings->Variations.size(), 16));
  return Patch;
}

std::unique_ptr<TParamName> TPatchBuilder::PackedName(const char* text) {
  uint8_t b[7] = {};
  // Stops at the seventh character or the end of the text; a shorter text leaves the zeros from
  // above as padding.
  for (int i = 0; i < 7 && text[i]; ++i) b[i] = static_cast<uint8_t>(text[i]);
  auto name = std::make_unique<TParamName>();
  // The characters are packed 3 + 3 + 1, first one highest: "Cutoff" gives 0x437574, 0x6F6666 and
  // 0.
  name->Value1 = static_cast<uint32_t>(b[0]) << 16 | b[1] << 8 | b[2];
  name->Value2 = static_cast<uint32_t>(b[3]) << 16 | b[4] << 8 | b[5];
  name->Value3 = b[6];
  return name;
}
