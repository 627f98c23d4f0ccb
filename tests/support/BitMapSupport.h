// Looking fields up in a bit map, and the check that it accounts for every bit once.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "BitMap.h"

// The field at Path, or nullptr.
inline const TBitField* FindField(const TBitMap& Map, std::string_view Path) {
  for (const TBitField& field : Map.Fields)
    if (Map.Path(field) == Path) return &field;
  return nullptr;
}

inline void ExpectCoversBody(const TBitMap& Map) { EXPECT_EQ(BitMapProblem(Map), ""); }
