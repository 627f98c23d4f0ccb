// A patch's bit map as a Qt item model: sections, lists and items as branches, fields (and the
// ranges no field read) as leaves, in body order. The model keeps the map and answers the view
// from it directly: no item is made until the view asks for it, so a patch of thousands of
// fields costs one pass over the map when it is set, and the view pays only for rows it shows.
#pragma once

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "BitMap.h"

class TBitMapModel final : public QAbstractItemModel {
 public:
  enum TColumn { ColName, ColValue, ColPosition, ColWidth, ColBits, ColChunk, ColumnCount };
  // The path of a row ("ModuleList[0].Modules[3].Value3"), for the filter and for tests.
  static constexpr int PathRole = Qt::UserRole + 1;
  // The field's index in the map's Fields; -1 for a branch.
  static constexpr int FieldRole = Qt::UserRole + 2;

  explicit TBitMapModel(QObject* parent = nullptr);

  // Takes the map (BuildTree is called when it has not been). Resets the model.
  void SetMap(std::shared_ptr<const TBitMap> map);
  const TBitMap* Map() const { return BitMap.get(); }

  // Lights the rows of these fields (indexes into Fields) and of the branches above them;
  // Before gives, for each lit field, the value it had in the other patch ("" when it had none).
  void SetChanged(const std::unordered_map<int32_t, QString>& before);
  bool IsChanged(int32_t field) const { return Changed.count(field) != 0; }

  // The model index of a field's row, column 0; invalid for an index out of range.
  QModelIndex IndexOfField(int32_t field) const;
  // The full path of a node or a field, as the map writes it.
  QString PathOf(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  // A row's identity as the model index carries it: nodes as n >= 0, fields as -1 - index.
  static quintptr Id(int32_t entry) { return static_cast<quintptr>(static_cast<uint32_t>(entry)); }
  static int32_t Entry(const QModelIndex& index) {
    return static_cast<int32_t>(static_cast<uint32_t>(index.internalId()));
  }
  int32_t ParentOf(int32_t entry) const;
  int32_t RowOf(int32_t entry) const;
  const std::vector<int32_t>& ChildrenOf(int32_t node) const;

  std::shared_ptr<const TBitMap> BitMap;
  // Each node's and each field's row under its parent, filled once when the map is set.
  std::vector<int32_t> NodeRow;
  std::vector<int32_t> FieldRow;
  std::unordered_map<int32_t, QString> Changed;
  std::vector<bool> ChangedNode;
};

// Keeps the rows whose path or value holds the filter text (case-insensitive), with the
// branches that lead to them.
class TBitMapFilter final : public QSortFilterProxyModel {
 public:
  explicit TBitMapFilter(QObject* parent = nullptr);
  void SetText(const QString& text);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  QString Text;
};
