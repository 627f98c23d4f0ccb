#include "PatchFields.h"

TPatchSettings::TPatchSettings() {
  for (auto& morph : Morphs) morph = std::make_unique<TMorph>();
  Variations.resize(9);
  for (auto& variation : Variations) variation = std::make_unique<TVariation>();
}

void TPatchSettings::Init() {
  // Variations and morphs carry over from the previous patch.
  GroupCount = 0;
  VariationCount = 0;
}

void TPatchSettings::Read(TStream& Stream, TPatchChunk& Chunk) {
  using namespace PatchFields;
  auto read = [&](int bits) { return static_cast<uint8_t>(Chunk.ReadBits(Stream, bits)); };

  GroupCount = read(SettingsCountBits);
  VariationCount = read(SettingsCountBits);
  const size_t oldLength = Variations.size();
  Variations.resize(VariationCount);
  for (size_t i = oldLength; i < Variations.size(); ++i)
    Variations[i] = std::make_unique<TVariation>();

  const auto& groupValues = GroupValues();
  for (int group = 0; group < SettingsGroups; ++group) {
    read(SettingsCountBits);  // group number
    read(SettingsValueBits);  // values per record
    for (int record = 0; record < VariationCount; ++record) {
      const uint8_t v = read(SettingsCountBits);
      uint8_t values[MaxGroupValues];
      for (int i = 0; i < groupValues[group]; ++i) values[i] = read(SettingsValueBits);

      // A record that names no existing entry is consumed and dropped.
      if (group == 0) {
        if (v >= 9) continue;
        for (int m = 0; m < 8; ++m) {
          if (!Morphs[m]) continue;
          Morphs[m]->Dials[v] = values[m];
          Morphs[m]->Modes[v] = values[8 + m];
        }
        continue;
      }
      if (v >= Variations.size() || !Variations[v]) continue;
      TGroupFields<TVariation> fields(*Variations[v], group);
      for (int i = 0; i < fields.Count; ++i) *fields.Fields[i] = values[i];
    }
  }
}
