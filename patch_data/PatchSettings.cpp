#include "G2_File.h"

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
  auto r8 = [&] { return static_cast<uint8_t>(Chunk.ReadBits(Stream, 8)); };
  auto r7 = [&] { return static_cast<uint8_t>(Chunk.ReadBits(Stream, 7)); };

  GroupCount = r8();
  VariationCount = r8();
  const size_t oldLength = Variations.size();
  Variations.resize(VariationCount);
  for (size_t i = oldLength; i < Variations.size(); ++i)
    Variations[i] = std::make_unique<TVariation>();

  // Values per record of the seven groups, in wire order.
  static constexpr int GroupValues[7] = {16, 2, 2, 2, 3, 4, 2};
  for (int group = 0; group < 7; ++group) {
    r8();  // group number
    r7();  // values per record
    for (int record = 0; record < VariationCount; ++record) {
      const uint8_t v = r8();
      uint8_t values[16];
      for (int i = 0; i < GroupValues[group]; ++i) values[i] = r7();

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
      TVariation& var = *Variations[v];
      switch (group) {
        case 1:
          var.PatchVolume = values[0];
          var.VolumeAux = values[1];
          break;
        case 2:
          var.GlideType = values[0];
          var.GlideSpeed = values[1];
          break;
        case 3:
          var.Bend = values[0];
          var.BendRange = values[1];
          break;
        case 4:
          var.VibratoMod = values[0];
          var.VibratoDepth = values[1];
          var.VibratoRate = values[2];
          break;
        case 5:
          var.Arpeggiator = values[0];
          var.ArpSpeed = values[1];
          var.ArpDirection = values[2];
          var.ArpOctaves = values[3];
          break;
        case 6:
          var.OctaveShift = values[0];
          var.SustainPedal = values[1];
          break;
      }
    }
  }
}
