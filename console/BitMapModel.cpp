/*
 * Serves a TBitMap to Qt as a tree without making items: an index carries only a signed entry
 * number, and parent, row and text are looked up from it. Node 0 is the root, stands for the
 * invalid index and has no row of its own, so its children are the top-level rows. SetMap comes
 * first, because it fills the row tables that parent, IndexOfField and SetChanged read. SetChanged
 * then stores the earlier values, which data shows as colour and added text. TBitMapFilter sits on
 * top and judges a field by the path and value the model returns.
 */
#include "BitMapModel.h"

#include <QBrush>
#include <QColor>

#include "BitMapText.h"

namespace {

// A negative index means the name stands alone: "Modules" with 3 gives "Modules[3]", with -1 just
// "Modules".
QString NameWithIndex(const char* name, int32_t index) {
  QString text = QString::fromLatin1(name);
  if (index >= 0) text += QStringLiteral("[%1]").arg(index);
  return text;
}

const QColor ChangedColour(255, 226, 160);

}  // namespace

TBitMapModel::TBitMapModel(QObject* parent) : QAbstractItemModel(parent) {}

void TBitMapModel::SetMap(std::shared_ptr<const TBitMap> map) {
  beginResetModel();
  // Without one child list per node the tree has not been built. The map is const and may be
  // shared with others, so the tree is built in a copy.
  if (map && map->Children.size() != map->Nodes.size()) {
    auto built = std::make_shared<TBitMap>(*map);
    built->BuildTree();
    map = std::move(built);
  }
  BitMap = std::move(map);
  // The earlier changes are indexes into the old map's Fields and would light the wrong rows in
  // the new one.
  Changed.clear();
  NodeRow.clear();
  FieldRow.clear();
  ChangedNode.clear();
  if (BitMap) {
    NodeRow.assign(BitMap->Nodes.size(), 0);
    FieldRow.assign(BitMap->Fields.size(), 0);
    ChangedNode.assign(BitMap->Nodes.size(), false);
    for (const std::vector<int32_t>& children : BitMap->Children)
      for (size_t row = 0; row < children.size(); ++row) {
        // Field 5 is stored as -6, and -1 - (-6) gives 5 back. The offset of one keeps field 0
        // (-1) apart from node 0.
        const int32_t entry = children[row];
        if (entry >= 0)
          NodeRow[static_cast<size_t>(entry)] = static_cast<int32_t>(row);
        else
          FieldRow[static_cast<size_t>(-1 - entry)] = static_cast<int32_t>(row);
      }
  }
  endResetModel();
}

void TBitMapModel::SetChanged(const std::unordered_map<int32_t, QString>& before) {
  if (!BitMap) return;
  std::vector<int32_t> touched;  // rows whose colour or text changes, old and new
  // The rows lit so far must be gathered before Changed and ChangedNode are cleared; otherwise a
  // row that is no longer changed would not be signalled and could keep its colour on screen.
  for (const auto& entry : Changed) touched.push_back(-1 - entry.first);
  for (size_t node = 0; node < ChangedNode.size(); ++node)
    if (ChangedNode[node]) touched.push_back(static_cast<int32_t>(node));
  Changed.clear();
  ChangedNode.assign(BitMap->Nodes.size(), false);
  for (const auto& [field, value] : before) {
    // An index outside Fields is skipped here, since the lines below and data use it unchecked.
    if (field < 0 || static_cast<size_t>(field) >= BitMap->Fields.size()) continue;
    Changed.emplace(field, value);
    touched.push_back(-1 - field);
    // Climbs from the field to the top-level branch and stops short of node 0, which has no row to
    // light.
    for (int32_t node = BitMap->Fields[static_cast<size_t>(field)].Node; node > 0;
         node = BitMap->Nodes[static_cast<size_t>(node)].Parent) {
      // A node already marked has had its ancestors marked by the same climb, so many fields under
      // one branch walk the upper levels only once.
      if (ChangedNode[static_cast<size_t>(node)]) break;
      ChangedNode[static_cast<size_t>(node)] = true;
      touched.push_back(node);
    }
  }
  for (int32_t entry : touched) {
    if (entry == 0) continue;
    const int row = RowOf(entry);
    // The signal spans the whole row: the colour applies to every column, and the text in ColValue
    // may gain or lose its earlier value.
    emit dataChanged(createIndex(row, 0, Id(entry)), createIndex(row, ColumnCount - 1, Id(entry)));
  }
}

// This and the two lookups below check nothing: the caller must have a map, and an entry that
// belongs to it.
int32_t TBitMapModel::ParentOf(int32_t entry) const {
  if (entry >= 0) return BitMap->Nodes[static_cast<size_t>(entry)].Parent;
  return BitMap->Fields[static_cast<size_t>(-1 - entry)].Node;
}

int32_t TBitMapModel::RowOf(int32_t entry) const {
  if (entry >= 0) return NodeRow[static_cast<size_t>(entry)];
  return FieldRow[static_cast<size_t>(-1 - entry)];
}

const std::vector<int32_t>& TBitMapModel::ChildrenOf(int32_t node) const {
  return BitMap->Children[static_cast<size_t>(node)];
}

QModelIndex TBitMapModel::index(int row, int column, const QModelIndex& parent) const {
  if (!BitMap || row < 0 || column < 0 || column >= ColumnCount) return {};
  const int32_t node = parent.isValid() ? Entry(parent) : 0;
  // A negative entry is a field, which is a leaf, so no row can lie under it.
  if (node < 0) return {};
  const std::vector<int32_t>& children = ChildrenOf(node);
  if (static_cast<size_t>(row) >= children.size()) return {};
  return createIndex(row, column, Id(children[static_cast<size_t>(row)]));
}

QModelIndex TBitMapModel::parent(const QModelIndex& child) const {
  if (!BitMap || !child.isValid()) return {};
  const int32_t parentEntry = ParentOf(Entry(child));
  // A parent of node 0 means a top-level row, and Qt expects the invalid index as the parent of
  // those.
  if (parentEntry <= 0) return {};
  return createIndex(RowOf(parentEntry), 0, Id(parentEntry));
}

int TBitMapModel::rowCount(const QModelIndex& parent) const {
  if (!BitMap) return 0;
  // By Qt's convention only the cells of column 0 have children; the other columns of a branch
  // report none.
  if (parent.isValid() && parent.column() != 0) return 0;
  const int32_t node = parent.isValid() ? Entry(parent) : 0;
  if (node < 0) return 0;
  return static_cast<int>(ChildrenOf(node).size());
}

int TBitMapModel::columnCount(const QModelIndex&) const { return ColumnCount; }

QModelIndex TBitMapModel::IndexOfField(int32_t field) const {
  if (!BitMap || field < 0 || static_cast<size_t>(field) >= BitMap->Fields.size()) return {};
  // No search is needed: field 7 takes its row from FieldRow[7] and carries the entry -8.
  return createIndex(FieldRow[static_cast<size_t>(field)], 0, Id(-1 - field));
}

QString TBitMapModel::PathOf(const QModelIndex& index) const {
  if (!BitMap || !index.isValid()) return {};
  const int32_t entry = Entry(index);
  if (entry >= 0) return QString::fromStdString(BitMap->NodePath(entry));
  return QString::fromStdString(BitMap->Path(BitMap->Fields[static_cast<size_t>(-1 - entry)]));
}

QVariant TBitMapModel::data(const QModelIndex& index, int role) const {
  if (!BitMap || !index.isValid()) return {};
  const int32_t entry = Entry(index);
  // Both roles are answered for any column, so the filter can ask for them on column 0.
  if (role == PathRole) return PathOf(index);
  if (role == FieldRole) return entry >= 0 ? -1 : -1 - entry;

  if (entry >= 0) {
    // A branch is coloured across all its columns but has text only in the name column.
    if (role == Qt::BackgroundRole && ChangedNode[static_cast<size_t>(entry)])
      return QBrush(ChangedColour);
    if (role != Qt::DisplayRole || index.column() != ColName) return {};
    const TBitNode& node = BitMap->Nodes[static_cast<size_t>(entry)];
    QString name = NameWithIndex(node.Name, node.Index);
    // A chunk's branch says which chunk it is, as a filter on the dissector would name it.
    if (node.Index >= 0 && QLatin1String(node.Name) == QLatin1String("Chunks") &&
        static_cast<size_t>(node.Index) < BitMap->Chunks.size())
      name += QStringLiteral("  ") + QString::fromStdString(ChunkLabel(*BitMap, node.Index));
    return name;
  }

  const int32_t fieldIndex = -1 - entry;
  const TBitField& field = BitMap->Fields[static_cast<size_t>(fieldIndex)];
  const auto changed = Changed.find(fieldIndex);
  if (role == Qt::BackgroundRole && changed != Changed.end()) return QBrush(ChangedColour);
  if (role == Qt::ToolTipRole) return PathOf(index);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case ColName:
      return NameWithIndex(field.Name, field.Index);
    case ColValue: {
      QString value = QString::fromStdString(BitMap->ValueText(field));
      // A changed field with an empty earlier value reads "(new)"; one that held 12 reads "(was
      // 12)" after its present value.
      if (changed != Changed.end())
        value += changed->second.isEmpty() ? QStringLiteral("  (new)")
                                           : QStringLiteral("  (was %1)").arg(changed->second);
      return value;
    }
    case ColPosition:
      return QString::fromStdString(BytePosition(field.Bit));
    case ColWidth:
      return static_cast<int>(field.Width);
    case ColBits:
      return QString::fromStdString(BitMap->BitsText(field));
    case ColChunk:
      return QString::fromStdString(ChunkLabel(*BitMap, field.Chunk));
    default:
      return {};
  }
}

QVariant TBitMapModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case ColName:
      return QStringLiteral("Field");
    case ColValue:
      return QStringLiteral("Value");
    case ColPosition:
      return QStringLiteral("Byte.bit");
    case ColWidth:
      return QStringLiteral("Width");
    case ColBits:
      return QStringLiteral("Bits");
    case ColChunk:
      return QStringLiteral("Chunk");
    default:
      return {};
  }
}

TBitMapFilter::TBitMapFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  // With recursive filtering Qt keeps a branch when any row below it is accepted, which is why
  // filterAcceptsRow can turn branches down.
  setRecursiveFilteringEnabled(true);
}

void TBitMapFilter::SetText(const QString& text) {
  // Setting the same text again returns early, which spares a pass over all the rows.
  if (text == Text) return;
  Text = text;
  invalidateFilter();
}

bool TBitMapFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (Text.isEmpty()) return true;
  const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
  if (row.data(TBitMapModel::FieldRole).toInt() < 0) return false;  // branches come with a match
  if (row.data(TBitMapModel::PathRole).toString().contains(Text, Qt::CaseInsensitive)) return true;
  // This is the text as displayed, so an earlier value shown as "(was 12)" can match as well.
  const QModelIndex value = sourceModel()->index(sourceRow, TBitMapModel::ColValue, sourceParent);
  return value.data().toString().contains(Text, Qt::CaseInsensitive);
}
