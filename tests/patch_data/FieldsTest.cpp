// The field descriptions against the classes they describe: a member that the description
// leaves out would be missing from reading, writing, comparison and JSON alike, where no round
// trip can see it.
#include <algorithm>

#include "PatchDataTestSupport.h"
#include "VariationParameters.h"

namespace {

struct TRegion {
  std::ptrdiff_t Offset;
  size_t Size;
  size_t Align;
  std::string Name;
};

// Records where in the object each described field lies.
template <typename T>
class TLayout : public PatchFields::TVisitorBase {
 public:
  explicit TLayout(T& AObject) : Object(AObject) { VisitFields(Object, *this); }

  template <typename F>
  void Add(const char* Key, F& Field) {
    const auto offset = reinterpret_cast<char*>(&Field) - reinterpret_cast<char*>(&Object);
    Regions.push_back({offset, sizeof(F), alignof(F), Key});
  }
  template <typename F>
  void Field(const char* Key, F& Value, int) { Add(Key, Value); }
  template <typename F>
  void Array(const char* Key, F& Values, int) { Add(Key, Values); }
  void Name(const char* Key, std::string& Text) { Add(Key, Text); }
  void Text(const char* Key, std::string& Text) { Add(Key, Text); }
  void Bytes(const char* Key, std::vector<uint8_t>& Values, int, int) { Add(Key, Values); }
  template <typename C, typename L>
  void List(const char* CountKey, C& Count, int, const char* Key, L& Items) {
    Add(CountKey, Count);
    Add(Key, Items);
  }
  template <typename L>
  void List(const char* Key, L& Items) { Add(Key, Items); }
  template <typename L>
  void Items(const char* Key, L& Items) { Add(Key, Items); }
  template <typename P>
  void Section(const char* Key, P& Pointer) { Add(Key, Pointer); }
  bool When(bool) { return true; }

  T& Object;
  std::vector<TRegion> Regions;
};

// Empty when the described fields, with the parts named in Known, fill the whole object save
// for alignment padding; otherwise where the first undescribed bytes lie.
template <typename T>
std::string Undescribed(T& Object, std::vector<TRegion> Known = {}) {
  TLayout<T> layout(Object);
  std::vector<TRegion> regions = layout.Regions;
  regions.insert(regions.end(), Known.begin(), Known.end());
  std::sort(regions.begin(), regions.end(),
            [](const TRegion& a, const TRegion& b) { return a.Offset < b.Offset; });
  std::ptrdiff_t end = 0;
  std::string after = "the start";
  for (const auto& r : regions) {
    if (r.Offset < end) return "\"" + r.Name + "\" overlaps the field before it";
    if (static_cast<size_t>(r.Offset - end) >= r.Align)
      return std::to_string(r.Offset - end) + " bytes after " + after;
    end = r.Offset + static_cast<std::ptrdiff_t>(r.Size);
    after = "\"" + r.Name + "\"";
  }
  if (sizeof(T) - static_cast<size_t>(end) >= alignof(T))
    return std::to_string(sizeof(T) - end) + " bytes after " + after;
  return "";
}

template <typename T, typename F>
TRegion Member(T& Object, F& Field, const char* Name) {
  const auto offset = reinterpret_cast<char*>(&Field) - reinterpret_cast<char*>(&Object);
  return {offset, sizeof(F), alignof(F), Name};
}

// The chunk reader that two name sections inherit is not patch data.
template <typename T>
TRegion ChunkBase() {
  return {0, sizeof(TPatchChunk), alignof(TPatchChunk), "TPatchChunk"};
}

TEST(FieldDescriptions, DescribeEveryMemberButTheBackReferences) {
  TPatch patch;
  TModuleParameters parameters;
  TParamSet set(&parameters);
  TParams params(&set);
  TMorphParameters morph(patch.PatchSettings.get());
  TMorphNames morphNames(patch.PatchSettings.get());
  TModule module;
  TModuleList modules;
  TCable cable;
  TCableList cables;
  TMorphParameter morphParameter;
  TMorph morphEntry;
  TVariation variation;
  TPatchSettings settings;
  TKnob knob;
  TKnobList knobs;
  TController controller;
  TControllerList controllers;
  TModuleName moduleName;
  TModuleNames moduleNames;
  TParamName paramName;
  TParamNamesParam paramNamesParam;
  TParamNamesModule paramNamesModule;
  TParamNames paramNames;
  TPatchDescription description;
  TSlotSettings slot;
  TPerformanceSettings performance;

  const std::pair<const char*, std::string> cases[] = {
      {"TModule", Undescribed(module)},
      {"TModuleList", Undescribed(modules)},
      {"TCable", Undescribed(cable)},
      {"TCableList", Undescribed(cables)},
      {"TParams", Undescribed(params, {Member(params, params.ParamSet, "ParamSet")})},
      {"TParamSet", Undescribed(set, {Member(set, set.ModuleParameters, "ModuleParameters")})},
      {"TModuleParameters", Undescribed(parameters)},
      {"TMorphParameter", Undescribed(morphParameter)},
      {"TMorphParameters",
       Undescribed(morph, {Member(morph, morph.PatchSettings, "PatchSettings")})},
      {"TMorph", Undescribed(morphEntry)},
      {"TVariation", Undescribed(variation)},
      {"TPatchSettings", Undescribed(settings)},
      {"TKnob", Undescribed(knob)},
      {"TKnobList", Undescribed(knobs)},
      {"TController", Undescribed(controller)},
      {"TControllerList", Undescribed(controllers)},
      {"TModuleName", Undescribed(moduleName)},
      {"TModuleNames", Undescribed(moduleNames, {ChunkBase<TModuleNames>()})},
      {"TParamName", Undescribed(paramName)},
      {"TParamNamesParam", Undescribed(paramNamesParam)},
      {"TParamNamesModule", Undescribed(paramNamesModule)},
      {"TParamNames", Undescribed(paramNames, {ChunkBase<TParamNames>()})},
      {"TMorphNames",
       Undescribed(morphNames, {Member(morphNames, morphNames.PatchSettings, "PatchSettings")})},
      {"TPatchDescription", Undescribed(description)},
      {"TPatch", Undescribed(patch)},
      {"TSlotSettings", Undescribed(slot)},
      {"TPerformanceSettings", Undescribed(performance)},
  };
  for (const auto& [name, gap] : cases) EXPECT_EQ(gap, "") << name;
}

// The settings groups take their fields from the variation's description: the counts per group
// are the ones the G2 sends.
TEST(FieldDescriptions, SettingsGroupsHoldTheirValuesInWireOrder) {
  EXPECT_EQ(PatchFields::GroupValues(), (std::array<int, 7>{16, 2, 2, 2, 3, 4, 2}));
  TVariation v;
  PatchFields::TGroupFields<TVariation> arp(v, 5);
  ASSERT_EQ(arp.Count, 4);
  EXPECT_EQ(arp.Fields[0], &v.Arpeggiator);
  EXPECT_EQ(arp.Fields[3], &v.ArpOctaves);
}

}  // namespace

namespace {

// The addresses that set a variation field one at a time follow the settings groups: the module
// is the field's group as numbered on the wire, the parameter its place there (6 and 7 in the
// last group).
TEST(FieldDescriptions, VariationAddressesFollowTheSettingsGroups) {
  TVariation v;
  for (const auto& entry : VariationParameters) {
    const int group = entry.Module - 1;
    PatchFields::TGroupFields<TVariation> fields(v, group);
    const int position = entry.Parameter - (group == 6 ? 6 : 0);
    ASSERT_LT(position, fields.Count) << int(entry.Module) << "/" << int(entry.Parameter);
    EXPECT_EQ(fields.Fields[position], &(v.*entry.Field))
        << int(entry.Module) << "/" << int(entry.Parameter);
    EXPECT_EQ(VariationField(v, entry.Module, entry.Parameter), &(v.*entry.Field));
  }
  EXPECT_EQ(VariationField(v, 2, 1), nullptr);  // VolumeAux
  EXPECT_EQ(VariationField(v, 7, 0), nullptr);
}

}  // namespace
