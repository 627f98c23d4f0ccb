// The addresses that set a variation's settings one at a time (location 2, module, parameter),
// named once for the virtual G2 and the window. The module is the field's group in the patch
// settings as numbered on the wire, the parameter its position in that group; the last group is
// addressed as parameters 6 (octave shift) and 7 (sustain pedal). VolumeAux has no address.
#pragma once

#include <array>
#include <cstdint>

#include "G2_File.h"

struct TVariationParameter {
  uint8_t Module;
  uint8_t Parameter;
  uint8_t TVariation::*Field;
};

inline constexpr std::array<TVariationParameter, 14> VariationParameters{{
    {2, 0, &TVariation::PatchVolume},
    {3, 0, &TVariation::GlideType},
    {3, 1, &TVariation::GlideSpeed},
    {4, 0, &TVariation::Bend},
    {4, 1, &TVariation::BendRange},
    {5, 0, &TVariation::VibratoMod},
    {5, 1, &TVariation::VibratoDepth},
    {5, 2, &TVariation::VibratoRate},
    {6, 0, &TVariation::Arpeggiator},
    {6, 1, &TVariation::ArpSpeed},
    {6, 2, &TVariation::ArpDirection},
    {6, 3, &TVariation::ArpOctaves},
    {7, 6, &TVariation::OctaveShift},
    {7, 7, &TVariation::SustainPedal},
}};

// The entry for a field; every field but VolumeAux has one.
constexpr const TVariationParameter& VariationParameter(uint8_t TVariation::*Field) {
  for (const auto& entry : VariationParameters)
    if (entry.Field == Field) return entry;
  throw "no address for this field";  // a compile-time error where used in a constant
}

// The field that an address names, or nullptr.
inline uint8_t* VariationField(TVariation& Variation, uint8_t Module, uint8_t Parameter) {
  for (const auto& entry : VariationParameters)
    if (entry.Module == Module && entry.Parameter == Parameter) return &(Variation.*entry.Field);
  return nullptr;
}
