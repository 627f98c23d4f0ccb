/*
 * Turns two patch bodies into a list of changes to step through. The other body is mapped first,
 * and a map that failed ends the work with a reason and no changes. Otherwise both trees are
 * compared, and each change takes its text from the printed table and its field from the shown
 * map.
 */
#include "PatchDiffSource.h"

#include <algorithm>

#include "BitMapDiff.h"
#include "BitMapText.h"

namespace {

// The field of Map that starts at bit, or -1.
int32_t FieldAt(const TBitMap& Map, uint32_t Bit) {
  // Needs Fields sorted by Bit. With fields at bits 0, 4 and 12, bit 4 gives 1; bit 5 lands on the
  // field at 12 and gives -1.
  const auto found =
      std::lower_bound(Map.Fields.begin(), Map.Fields.end(), Bit,
                       [](const TBitField& field, uint32_t bit) { return field.Bit < bit; });
  if (found == Map.Fields.end() || found->Bit != Bit) return -1;
  return static_cast<int32_t>(found - Map.Fields.begin());
}

}  // namespace

TExplorerComparison ComparePatchBodies(const TByteBuffer& Other, const TBitMap& Shown) {
  TExplorerComparison comparison;
  TPatch patch;
  TBitMap other = MapPatchBody(Other, patch);
  if (other.Failed) {
    comparison.Problem = other.Failure == NotAPatchBody ? other.Failure : BitMapFailureText(other);
    return comparison;
  }
  other.BuildTree();
  // The order sets the sides: FieldA indexes other.Fields, while FieldB and NodeB belong to Shown.
  const TBitDiff diff = DiffBitMaps(other, Shown);
  // The table's lines, after its heading, stand in the order of the changes.
  const std::string table = BitDiffTable(other, Shown, diff);
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < table.size(); start = end + 1) {
    end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    lines.push_back(table.substr(start, end - start));
  }
  for (size_t i = 0; i < diff.Changes.size(); ++i) {
    const TBitChange& change = diff.Changes[i];
    TExplorerChange entry;
    entry.Text = i + 1 < lines.size() ? lines[i + 1] : std::string();
    // A change to a whole node lights the field at the node's first bit.
    if (change.FieldB >= 0)
      entry.Field = change.FieldB;
    else if (change.NodeB >= 0)
      entry.Field = FieldAt(Shown, NodeExtent(Shown, change.NodeB).Bit);
    if (change.Kind == TBitChangeKind::Changed && change.FieldA >= 0)
      entry.Before = other.ValueText(other.Fields[static_cast<size_t>(change.FieldA)]);
    else if (change.Kind == TBitChangeKind::Moved)
      entry.Before = "elsewhere";
    comparison.Changes.push_back(std::move(entry));
  }
  return comparison;
}
