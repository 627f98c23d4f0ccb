#include "BitMapDiff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

#include "BitMapText.h"

namespace {

// The lists whose items are aligned on their content; every other repeated node (a location,
// a variation, a morph, a group) is compared by its number.
bool AlignedList(std::string_view Name) {
  static constexpr std::array<std::string_view, 9> Lists = {"Chunks", "Modules",     "Cables",
                                                            "Knobs",  "Controllers", "ParamSets",
                                                            "Names",  "MorphParams", "Blocks"};
  return std::find(Lists.begin(), Lists.end(), Name) != Lists.end();
}

// Longest alignments compared cell by cell; longer lists are compared by position.
constexpr size_t MaxAlignCells = 4'000'000;

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

uint64_t NameHash(const char* Name) {
  uint64_t h = 1469598103934665603ull;
  for (const char* c = Name; *c; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 1099511628211ull;
  return h;
}

class TDiffer {
 public:
  TDiffer(const TBitMap& AA, const TBitMap& BB) : A(AA), B(BB) {
    HashA = Hashes(A);
    HashB = Hashes(B);
  }

  void Node(int32_t NodeA, int32_t NodeB) {
    if (HashA[static_cast<size_t>(NodeA)] == HashB[static_cast<size_t>(NodeB)]) return;
    const auto& ca = A.Children[static_cast<size_t>(NodeA)];
    const auto& cb = B.Children[static_cast<size_t>(NodeB)];
    // Children are keyed by name and number; the items of an aligned list by name alone.
    std::vector<bool> usedA(ca.size(), false), usedB(cb.size(), false);
    for (size_t i = 0; i < ca.size(); ++i) {
      if (usedA[i]) continue;
      const int32_t child = ca[i];
      if (child >= 0 && Item(A, child)) {
        // All of this list's items on both sides, wherever other children stand between them.
        const char* name = A.Nodes[static_cast<size_t>(child)].Name;
        std::vector<int32_t> itemsA, itemsB;
        for (size_t k = i; k < ca.size(); ++k)
          if (ca[k] >= 0 && SameName(A, ca[k], name)) {
            itemsA.push_back(ca[k]);
            usedA[k] = true;
          }
        for (size_t j = 0; j < cb.size(); ++j)
          if (!usedB[j] && cb[j] >= 0 && SameName(B, cb[j], name)) {
            itemsB.push_back(cb[j]);
            usedB[j] = true;
          }
        List(itemsA, itemsB);
        continue;
      }
      const size_t j = Match(A, child, B, cb, usedB);
      if (j == cb.size()) {
        Removed(child);
      } else {
        usedB[j] = true;
        if (child >= 0)
          Node(child, cb[j]);
        else
          Field(-1 - child, -1 - cb[j]);
      }
    }
    for (size_t j = 0; j < cb.size(); ++j)
      if (!usedB[j]) Added(cb[j]);
  }

  TBitDiff Result;

 private:
  const TBitMap& A;
  const TBitMap& B;
  std::vector<uint64_t> HashA, HashB;

  static bool SameName(const TBitMap& M, int32_t Node, const char* Name) {
    return std::strcmp(M.Nodes[static_cast<size_t>(Node)].Name, Name) == 0;
  }
  static bool Item(const TBitMap& M, int32_t Node) {
    const TBitNode& node = M.Nodes[static_cast<size_t>(Node)];
    return node.Index >= 0 && AlignedList(node.Name);
  }

  // The child of B with the same name and number as Child of A, not yet paired; cb.size() when
  // none. Children mostly stand in the same order, so the search starts where it would be.
  static size_t Match(const TBitMap& MA, int32_t Child, const TBitMap& MB,
                      const std::vector<int32_t>& cb, const std::vector<bool>& usedB) {
    const bool node = Child >= 0;
    const char* name = node ? MA.Nodes[static_cast<size_t>(Child)].Name
                            : MA.Fields[static_cast<size_t>(-1 - Child)].Name;
    const int32_t index = node ? MA.Nodes[static_cast<size_t>(Child)].Index
                               : MA.Fields[static_cast<size_t>(-1 - Child)].Index;
    for (size_t j = 0; j < cb.size(); ++j) {
      if (usedB[j] || (cb[j] >= 0) != node) continue;
      const char* other = node ? MB.Nodes[static_cast<size_t>(cb[j])].Name
                               : MB.Fields[static_cast<size_t>(-1 - cb[j])].Name;
      const int32_t otherIndex = node ? MB.Nodes[static_cast<size_t>(cb[j])].Index
                                      : MB.Fields[static_cast<size_t>(-1 - cb[j])].Index;
      if (otherIndex == index && (other == name || std::strcmp(other, name) == 0)) return j;
    }
    return cb.size();
  }

  // A field's value as compared: its bits, wherever they stand.
  static uint64_t Value(const TBitMap& M, const TBitField& F) {
    if (F.Kind == TBitKind::Field) return F.Raw;
    uint64_t h = F.Width;
    for (uint32_t b = F.Bit; b < F.Bit + F.Width; ++b) h = Mix(h, M.Body[b / 8] >> (7 - b % 8) & 1);
    return h;
  }

  // Each node's content: its children's names, numbers and values, not its own number, so that
  // an item keeps its hash wherever it stands.
  static std::vector<uint64_t> Hashes(const TBitMap& M) {
    std::vector<uint64_t> h(M.Nodes.size(), 0);
    // Nodes are made before their children, so going backwards finishes children first.
    for (size_t n = M.Nodes.size(); n-- > 0;) {
      uint64_t v = 7;
      for (int32_t child : M.Children[n]) {
        if (child >= 0) {
          const TBitNode& node = M.Nodes[static_cast<size_t>(child)];
          v = Mix(Mix(Mix(v, NameHash(node.Name)), static_cast<uint64_t>(node.Index)),
                  h[static_cast<size_t>(child)]);
        } else {
          const TBitField& field = M.Fields[static_cast<size_t>(-1 - child)];
          v = Mix(Mix(Mix(v, NameHash(field.Name)), static_cast<uint64_t>(field.Index)),
                  Value(M, field));
        }
      }
      h[n] = v;
    }
    return h;
  }

  void Field(int32_t FieldA, int32_t FieldB) {
    const TBitField& a = A.Fields[static_cast<size_t>(FieldA)];
    const TBitField& b = B.Fields[static_cast<size_t>(FieldB)];
    if (a.Kind == b.Kind && Value(A, a) == Value(B, b)) return;
    Result.Changes.push_back({TBitChangeKind::Changed, FieldA, FieldB, -1, -1});
  }
  void Removed(int32_t Child) {
    if (Child >= 0)
      Result.Changes.push_back({TBitChangeKind::Removed, -1, -1, Child, -1});
    else
      Result.Changes.push_back({TBitChangeKind::Removed, -1 - Child, -1, -1, -1});
  }
  void Added(int32_t Child) {
    if (Child >= 0)
      Result.Changes.push_back({TBitChangeKind::Added, -1, -1, -1, Child});
    else
      Result.Changes.push_back({TBitChangeKind::Added, -1, -1 - Child, -1, -1});
  }

  // Aligns two runs of items: the longest common run of equal items stays, equal items at
  // other places are moved, and what is left between two kept items is paired in order and
  // compared, the surplus added or removed.
  void List(const std::vector<int32_t>& ItemsA, const std::vector<int32_t>& ItemsB) {
    const size_t n = ItemsA.size(), m = ItemsB.size();
    auto same = [&](size_t i, size_t j) {
      return HashA[static_cast<size_t>(ItemsA[i])] == HashB[static_cast<size_t>(ItemsB[j])];
    };
    // Equal ends need no table.
    size_t head = 0;
    while (head < n && head < m && same(head, head)) ++head;
    size_t tail = 0;
    while (tail < n - head && tail < m - head && same(n - 1 - tail, m - 1 - tail)) ++tail;
    const size_t rows = n - head - tail, cols = m - head - tail;
    std::vector<std::pair<size_t, size_t>> kept;  // (i, j) of the middle's common items
    if (rows > 0 && cols > 0 && (rows + 1) * (cols + 1) <= MaxAlignCells) {
      std::vector<uint32_t> table((rows + 1) * (cols + 1), 0);
      auto at = [&](size_t i, size_t j) -> uint32_t& { return table[i * (cols + 1) + j]; };
      for (size_t i = rows; i-- > 0;)
        for (size_t j = cols; j-- > 0;)
          at(i, j) = same(head + i, head + j) ? at(i + 1, j + 1) + 1
                                              : std::max(at(i + 1, j), at(i, j + 1));
      for (size_t i = 0, j = 0; i < rows && j < cols;) {
        if (same(head + i, head + j)) {
          kept.push_back({head + i++, head + j++});
        } else if (at(i + 1, j) >= at(i, j + 1)) {
          ++i;
        } else {
          ++j;
        }
      }
    }
    kept.push_back({n - tail, m - tail});  // the equal tail closes the last gap

    std::vector<size_t> leftA, leftB;  // items of each gap, in order
    std::vector<std::pair<std::vector<size_t>, std::vector<size_t>>> gaps;
    size_t i = head, j = head;
    for (const auto& [ki, kj] : kept) {
      std::vector<size_t> ga, gb;
      for (; i < ki; ++i) ga.push_back(i);
      for (; j < kj; ++j) gb.push_back(j);
      gaps.push_back({std::move(ga), std::move(gb)});
      ++i;
      ++j;
    }
    // An item removed in one gap and found equal among the added ones has moved.
    std::unordered_multimap<uint64_t, size_t> addedByHash;
    for (const auto& gap : gaps)
      for (size_t b : gap.second) addedByHash.emplace(HashB[static_cast<size_t>(ItemsB[b])], b);
    std::vector<bool> movedA(n, false), movedB(m, false);
    for (const auto& gap : gaps)
      for (size_t a : gap.first) {
        const auto [first, last] = addedByHash.equal_range(HashA[static_cast<size_t>(ItemsA[a])]);
        for (auto it = first; it != last; ++it) {
          if (movedB[it->second]) continue;
          movedA[a] = movedB[it->second] = true;
          Result.Changes.push_back({TBitChangeKind::Moved, -1, -1, ItemsA[a], ItemsB[it->second]});
          break;
        }
      }
    for (auto& [ga, gb] : gaps) {
      std::erase_if(ga, [&](size_t a) { return movedA[a]; });
      std::erase_if(gb, [&](size_t b) { return movedB[b]; });
      const size_t paired = std::min(ga.size(), gb.size());
      for (size_t k = 0; k < paired; ++k) Node(ItemsA[ga[k]], ItemsB[gb[k]]);
      for (size_t k = paired; k < ga.size(); ++k) Removed(ItemsA[ga[k]]);
      for (size_t k = paired; k < gb.size(); ++k) Added(ItemsB[gb[k]]);
    }
  }
};

const char* KindText(TBitChangeKind Kind) {
  switch (Kind) {
    case TBitChangeKind::Changed:
      return "changed";
    case TBitChangeKind::Added:
      return "added";
    case TBitChangeKind::Removed:
      return "removed";
    case TBitChangeKind::Moved:
      return "moved";
  }
  return "";
}

// One side of a change: its path, value and place; empty where the side has none.
struct TSide {
  std::string Path, Value, Bits, Place;
  uint32_t Bit = 0, Width = 0;
  bool Present = false;
};

TSide Side(const TBitMap& M, int32_t Field, int32_t Node) {
  TSide side;
  if (Field >= 0) {
    const TBitField& f = M.Fields[static_cast<size_t>(Field)];
    // A range has no number: its bits tell what changed.
    const std::string value = f.Kind == TBitKind::Field ? M.ValueText(f) : M.BitsText(f);
    side = {M.Path(f), value, M.BitsText(f), BytePosition(f.Bit), f.Bit, f.Width, true};
  } else if (Node >= 0) {
    const TBitExtent extent = NodeExtent(M, Node);
    side = {M.NodePath(Node), "item", "", BytePosition(extent.Bit), extent.Bit, extent.Width, true};
  }
  return side;
}

}  // namespace

TBitDiff DiffBitMaps(const TBitMap& A, const TBitMap& B) {
  TDiffer differ(A, B);
  differ.Node(0, 0);
  return std::move(differ.Result);
}

TBitExtent NodeExtent(const TBitMap& Map, int32_t Node) {
  TBitExtent extent{UINT32_MAX, 0};
  std::vector<int32_t> pending{Node};
  while (!pending.empty()) {
    const int32_t n = pending.back();
    pending.pop_back();
    for (int32_t child : Map.Children[static_cast<size_t>(n)]) {
      if (child >= 0) {
        pending.push_back(child);
        continue;
      }
      const TBitField& field = Map.Fields[static_cast<size_t>(-1 - child)];
      extent.Bit = std::min(extent.Bit, field.Bit);
      extent.Width += field.Width;
    }
  }
  if (extent.Bit == UINT32_MAX) extent.Bit = 0;
  return extent;
}

std::string BitDiffTable(const TBitMap& A, const TBitMap& B, const TBitDiff& Diff) {
  constexpr size_t Columns = 6;
  std::vector<std::array<std::string, Columns>> rows;
  rows.push_back({"CHANGE", "PATH", "A", "B", "A AT", "B AT"});
  for (const TBitChange& change : Diff.Changes) {
    const TSide a = Side(A, change.FieldA, change.NodeA);
    const TSide b = Side(B, change.FieldB, change.NodeB);
    std::string path = a.Present ? a.Path : b.Path;
    if (a.Present && b.Present && a.Path != b.Path) path += " -> " + b.Path;
    rows.push_back({KindText(change.Kind), path, a.Present ? a.Value : "-",
                    b.Present ? b.Value : "-", a.Present ? a.Place : "-",
                    b.Present ? b.Place : "-"});
  }
  std::array<size_t, Columns> widths{};
  for (const auto& row : rows)
    for (size_t c = 0; c < Columns; ++c) widths[c] = std::max(widths[c], row[c].size());
  std::string text;
  for (const auto& row : rows) {
    for (size_t c = 0; c < Columns; ++c) {
      text += row[c];
      if (c + 1 < Columns) text.append(widths[c] - row[c].size() + 2, ' ');
    }
    text += '\n';
  }
  return text;
}

std::string BitDiffJson(const TBitMap& A, const TBitMap& B, const TBitDiff& Diff) {
  using TJson = nlohmann::ordered_json;
  auto side = [](const TSide& s) -> TJson {
    if (!s.Present) return nullptr;
    TJson j = {{"Path", s.Path}, {"Bit", s.Bit}, {"Width", s.Width}};
    if (!s.Bits.empty()) {
      j["Bits"] = s.Bits;
      j["Value"] = s.Value;
    }
    return j;
  };
  std::string text =
      "{\n \"Equal\": " + std::string(Diff.Equal() ? "true" : "false") + ",\n \"Changes\": [";
  for (size_t i = 0; i < Diff.Changes.size(); ++i) {
    const TBitChange& change = Diff.Changes[i];
    const TJson entry = {{"Change", KindText(change.Kind)},
                         {"A", side(Side(A, change.FieldA, change.NodeA))},
                         {"B", side(Side(B, change.FieldB, change.NodeB))}};
    text += (i == 0 ? "\n  " : ",\n  ") + entry.dump();
  }
  return text + (Diff.Changes.empty() ? "]" : "\n ]") + "\n}\n";
}
