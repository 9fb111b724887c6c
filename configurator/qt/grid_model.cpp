#include "grid_model.h"

#include "qt_text.h"

#include <QBrush>
#include <QColor>

namespace ostrel::configurator {

GridModel::GridModel(GridDocument& document, QObject* parent) : QAbstractTableModel(parent), document_(document) {
  document_.SetObserver(this);
}

GridModel::~GridModel() { document_.SetObserver(nullptr); }

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : document_.RowCount() - 1; }

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : GridDocument::kColumnCount - 1;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid) || (role != Qt::DisplayRole && role != Qt::EditRole)) {
    return {};
  }
  const CellPos cell = CellOf(index);
  return ToQString(document_.Cell(cell.column, cell.row));
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::EditRole) return false;
  const CellPos cell = CellOf(index);
  document_.SetCell(cell.column, cell.row, ToUtf8(value.toString()));
  return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical && (role == Qt::BackgroundRole || role == Qt::ToolTipRole)) {
    const auto row = static_cast<std::size_t>(section) + 1;
    if (row >= looks_.size()) return {};
    const LineLook& look = looks_[row];
    if (role == Qt::ToolTipRole) return look.tooltip.empty() ? QVariant() : QVariant(ToQString(look.tooltip));
    if (!look.colour) return {};
    return QBrush(QColor(look.colour->red, look.colour->green, look.colour->blue));
  }
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  // The fixed column is empty in every row.
  if (orientation == Qt::Vertical) return QString();
  return ToQString(document_.Cell(section + 1, 0));
}

void GridModel::SetLineLooks(std::vector<LineLook> looks) {
  looks_ = std::move(looks);
  if (rowCount() > 0) emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

bool GridModel::insertRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || count < 1 || row < 0 || row > rowCount()) return false;
  document_.InsertRows(row + 1, count);
  return true;
}

bool GridModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || count < 1 || row < 0 || row + count > rowCount()) return false;
  document_.RemoveRows(row + 1, count);
  return true;
}

bool GridModel::moveRows(const QModelIndex& source_parent, int source_row, int count,
                         const QModelIndex& destination_parent, int destination_child) {
  if (source_parent.isValid() || destination_parent.isValid() || count < 1 || source_row < 0 ||
      source_row + count > rowCount() || destination_child < 0 || destination_child > rowCount() ||
      (destination_child >= source_row && destination_child <= source_row + count)) {
    return false;
  }
  document_.MoveRows(source_row + 1, count, destination_child + 1);
  return true;
}

void GridModel::RowsAboutToBeInserted(int first, int last) { beginInsertRows({}, first - 1, last - 1); }
void GridModel::RowsInserted() { endInsertRows(); }
void GridModel::RowsAboutToBeRemoved(int first, int last) { beginRemoveRows({}, first - 1, last - 1); }
void GridModel::RowsRemoved() { endRemoveRows(); }

void GridModel::RowsAboutToBeMoved(int first, int last, int destination) {
  beginMoveRows({}, first - 1, last - 1, {}, destination - 1);
}
void GridModel::RowsMoved() { endMoveRows(); }

void GridModel::CellChanged(int column, int row) {
  if (row == 0) {
    emit headerDataChanged(Qt::Horizontal, column - 1, column - 1);
    return;
  }
  const QModelIndex changed = IndexOf({column, row});
  emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

void GridModel::AboutToReset() { beginResetModel(); }
void GridModel::Reset() { endResetModel(); }

}  // namespace ostrel::configurator
