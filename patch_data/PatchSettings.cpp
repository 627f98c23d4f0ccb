/*
 * Reads the patch settings chunk into the morphs and variations, which outlive a single patch.
 * Read takes the two counts, sizes Variations to match, then walks a fixed number of groups, each
 * with one record per variation. Group 0 holds dials and modes for the eight morphs; the later
 * groups hold fields of the variations. Small lambdas read each value inside a scope that names
 * the object it sets.
 */
#include "PatchFields.h"

TPatchSettings::TPatchSettings() {
  for (auto& morph : Morphs) morph = std::make_unique<TMorph>();
  Variations.resize(9);
  for (auto& variation : Variations) variation = std::make_unique<TVariation>();
}

void TPatchSettings::Init() {
  // Variations and morphs carry over from the previous patch.
  GroupCount = 0;
  // Only the counts drop to 0 here; Variations keeps its length until Read resizes it.
  VariationCount = 0;
}

void TPatchSettings::Read(TStream& Stream, TPatchChunk& Chunk) {
  using namespace PatchFields;
  auto read = [&](int bits, const char* Name, int32_t Index = -1) {
    return static_cast<uint8_t>(Chunk.ReadBits(Stream, static_cast<uint8_t>(bits), Name, Index));
  };
  // A value read under the variation or morph it sets.
  auto readAt = [&](const char* Node, int32_t NodeIndex, const char* Name, int32_t Index) {
    TBitMapScope scope(Chunk, Node, NodeIndex);
    return read(SettingsValueBits, Name, Index);
  };
  // A value of a group's header (Record -1) or of one of its records.
  auto readInGroup = [&](int Group, int Record, int Bits, const char* Name, int32_t Index = -1) {
    TBitMapScope group(Chunk, "Groups", Group);
    if (Record < 0) return read(Bits, Name, Index);
    TBitMapScope record(Chunk, "Records", Record);
    return read(Bits, Name, Index);
  };

  GroupCount = read(SettingsCountBits, "GroupCount");
  VariationCount = read(SettingsCountBits, "VariationCount");
  const size_t oldLength = Variations.size();
  Variations.resize(VariationCount);
  // Only new slots need an object, and older entries keep their contents: growing from 4 to 9
  // creates entries 4 to 8.
  for (size_t i = oldLength; i < Variations.size(); ++i)
    Variations[i] = std::make_unique<TVariation>();

  const auto& groupValues = GroupValues();
  const auto& groupFields = GroupFieldsOf();
  for (int group = 0; group < SettingsGroups; ++group) {
    readInGroup(group, -1, SettingsCountBits, "Group");
    readInGroup(group, -1, SettingsValueBits, "ValueCount");  // values per record
    for (int record = 0; record < VariationCount; ++record) {
      const uint8_t v = readInGroup(group, record, SettingsCountBits, "Variation");
      // A record that names no existing entry is consumed and dropped.
      const bool kept = group == 0 ? v < 9 : v < Variations.size() && Variations[v];
      uint8_t values[MaxGroupValues];
      for (int i = 0; i < groupValues[group]; ++i) {
        if (!kept)
          values[i] = readInGroup(group, record, SettingsValueBits, "Values", i);
        else if (group == 0)
          values[i] = readAt("Morphs", i % 8, i < 8 ? "Dials" : "Modes", v);
        else
          values[i] = readAt("Variations", v, groupFields[group].Names[i], -1);
      }
      // A dropped record leaves only after its values were read, so the next record starts at the
      // right bit.
      if (!kept) continue;
      if (group == 0) {
        // Dials come first, then modes: values[2] and values[10] both go to Morphs[2], at index v.
        for (int m = 0; m < 8; ++m) {
          if (!Morphs[m]) continue;
          Morphs[m]->Dials[v] = values[m];
          Morphs[m]->Modes[v] = values[8 + m];
        }
        continue;
      }
      TGroupFields<TVariation> fields(*Variations[v], group);
      for (int i = 0; i < fields.Count; ++i) *fields.Fields[i] = values[i];
    }
  }
}
