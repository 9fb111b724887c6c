// The grid document as a Qt item model: data rows 1 .. n are model rows
// 0 .. n - 1 and fields 1 to 5 model columns 0 to 4, wherever the view shows
// them; the document's header row and fixed column are the views' headers.
// Rows are inserted, removed and moved with Qt's standard calls, and every
// change of the document, whoever made it, reaches the views.
#pragma once

#include "grid_document.h"
#include "live_view.h"

#include <QAbstractTableModel>

#include <vector>

namespace ostrel::configurator {

class GridModel : public QAbstractTableModel, private GridObserver {
  Q_OBJECT

 public:
  GridModel(GridDocument& document, QObject* parent);
  ~GridModel() override;

  // The fixed cells' colours and tooltips: the running service's state of
  // each row. The cells themselves stay without text.
  void SetLineLooks(std::vector<LineLook> looks);

  static CellPos CellOf(const QModelIndex& index) { return {index.column() + 1, index.row() + 1}; }
  QModelIndex IndexOf(CellPos cell) const { return index(cell.row - 1, cell.column - 1); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
  bool removeRows(int row, int count, const QModelIndex& parent = {}) override;
  bool moveRows(const QModelIndex& source_parent, int source_row, int count, const QModelIndex& destination_parent,
                int destination_child) override;

 private:
  void RowsAboutToBeInserted(int first, int last) override;
  void RowsInserted() override;
  void RowsAboutToBeRemoved(int first, int last) override;
  void RowsRemoved() override;
  void RowsAboutToBeMoved(int first, int last, int destination) override;
  void RowsMoved() override;
  void CellChanged(int column, int row) override;
  void AboutToReset() override;
  void Reset() override;

  GridDocument& document_;
  std::vector<LineLook> looks_;
};

}  // namespace ostrel::configurator
