// What changed between two decodes, field by field, on their bit maps. Lists of items
// (modules, cables, knobs, controllers, parameter sets, names, morph assignments, chunks) are
// aligned as a diff aligns lines, on the items' content, so an inserted or removed item is one
// change and not a shifted tail; an item found unchanged elsewhere in its list is moved. Items
// that stand where the alignment pairs them, and every other node, are compared field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BitMap.h"

enum class TBitChangeKind : uint8_t {
  Changed,  // a field holds another value; FieldA and FieldB
  Added,    // a field (FieldB) or an item (NodeB) only B has
  Removed,  // a field (FieldA) or an item (NodeA) only A has
  Moved,    // an item equal in both, at another place in its list; NodeA and NodeB
};

struct TBitChange {
  TBitChangeKind Kind = TBitChangeKind::Changed;
  int32_t FieldA = -1, FieldB = -1;  // into the maps' Fields
  int32_t NodeA = -1, NodeB = -1;    // into the maps' Nodes, for an item
};

struct TBitDiff {
  std::vector<TBitChange> Changes;  // in B's body order, removals where they stood in A
  bool Equal() const { return Changes.empty(); }
};

// Both maps' trees must be built (TBitMap::BuildTree).
TBitDiff DiffBitMaps(const TBitMap& A, const TBitMap& B);

// An item's place: the first bit of its first field and the bits of all its fields.
struct TBitExtent {
  uint32_t Bit = 0;
  uint32_t Width = 0;
};
TBitExtent NodeExtent(const TBitMap& Map, int32_t Node);

// One line a change: what, the path (A's -> B's when they differ), the two values and the two
// places as byte.bit.
std::string BitDiffTable(const TBitMap& A, const TBitMap& B, const TBitDiff& Diff);
// {"Equal": bool, "Changes": [{"Change", "A": side, "B": side}]}, a side null where it has none,
// else {"Path", "Bit", "Width"} and, for a field, "Bits" and "Value".
std::string BitDiffJson(const TBitMap& A, const TBitMap& B, const TBitDiff& Diff);
