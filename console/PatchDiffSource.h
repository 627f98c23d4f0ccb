// What the explorer compares: the changes between another body and the map shown, each tied to
// the field of the shown map it lights. Qt-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BitMap.h"
#include "Stream.h"

struct TExplorerChange {
  std::string Text;    // one line: what changed, with both values and both positions
  int32_t Field = -1;  // the field of the shown map; -1 when the shown patch lacks it
  std::string Before;  // its value in the other patch; empty when it had none
};

struct TExplorerComparison {
  std::string Problem;  // why the other body could not be compared; empty when it could
  std::vector<TExplorerChange> Changes;
};

// The changes that turn Other into the patch the map Shown was made of.
TExplorerComparison ComparePatchBodies(const TByteBuffer& Other, const TBitMap& Shown);
