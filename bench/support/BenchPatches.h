// Patch bodies shaped like real ones, for the benchmarks: a large patch of about 22 KB and one of
// about 4 KB.
#pragma once

#include "Stream.h"

struct TShape {
  int ModulesPerLocation;
  int CablesPerLocation;
  int ParamsPerModule;
  int Knobs;
  int NotesBytes;
};

// A patch shaped like a real one: modules with a few mode values, parameters for nine
// variations, cables between neighbours, named modules and a few named parameters, morph
// assignments in every variation, knobs and controllers, and notes.
TByteBuffer BuildBody(const TShape& Shape);

inline constexpr TShape LargeShape{100, 300, 8, 120, 400};
inline constexpr TShape Shape4K{15, 30, 8, 120, 200};
