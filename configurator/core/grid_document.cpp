#include "grid_document.h"

#include <algorithm>

namespace ostrel::configurator {

namespace {

const GridCell kNoCell{};

// Moves count rows from first to before destination (counted before the
// move), as a rotation of the rows between them.
void Rotate(std::vector<GridDocument::Row>& range, int first, int count, int destination) {
  const auto begin = range.begin();
  if (destination < first) {
    std::rotate(begin + destination, begin + first, begin + first + count);
  } else {
    std::rotate(begin + first, begin + first + count, begin + destination);
  }
}

}  // namespace

GridDocument::GridDocument() : rows_(kInitialRowCount) {}

void GridDocument::SetRowCount(int count) {
  count = std::max(count, 1);
  if (count > RowCount()) {
    InsertRows(RowCount(), count - RowCount());
  } else if (count < RowCount()) {
    RemoveRows(count, RowCount() - count);
  }
}

const GridCell& GridDocument::CellAt(int column, int row) const {
  if (column < 0 || column >= kColumnCount || row < 0 || row >= RowCount()) return kNoCell;
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

const std::string& GridDocument::Cell(int column, int row) const { return CellAt(column, row).text; }

void GridDocument::SetCell(int column, int row, std::string_view text) {
  if (column < 1 || column >= kColumnCount || row < 0 || row >= RowCount()) return;
  GridCell& cell = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  if (cell.text == text) return;
  cell = {std::string(text), std::nullopt};
  if (row != 0) Changed();
  if (observer_) observer_->CellChanged(column, row);
}

bool GridDocument::RowIsBlank(int row) const {
  for (int c = 1; c < kColumnCount; ++c) {
    if (!Cell(c, row).empty()) return false;
  }
  return true;
}

void GridDocument::InsertRows(int row, int count) {
  if (count < 1 || row < 1 || row > RowCount()) return;
  if (observer_) observer_->RowsAboutToBeInserted(row, row + count - 1);
  rows_.insert(rows_.begin() + row, static_cast<std::size_t>(count), Row{});
  Changed();
  if (observer_) observer_->RowsInserted();
}

void GridDocument::RemoveRows(int row, int count) {
  if (count < 1 || row < 1 || row + count > RowCount()) return;
  if (observer_) observer_->RowsAboutToBeRemoved(row, row + count - 1);
  rows_.erase(rows_.begin() + row, rows_.begin() + row + count);
  Changed();
  if (observer_) observer_->RowsRemoved();
}

bool GridDocument::CanMove(int first, int count, int destination, int limit) const {
  return count >= 1 && first >= 1 && first + count <= limit && destination >= 1 && destination <= limit &&
         (destination < first || destination > first + count);
}

void GridDocument::MoveRows(int first, int count, int destination) {
  if (!CanMove(first, count, destination, RowCount())) return;
  if (observer_) observer_->RowsAboutToBeMoved(first, first + count - 1, destination);
  Rotate(rows_, first, count, destination);
  Changed();
  if (observer_) observer_->RowsMoved();
}

void GridDocument::LoadRows(std::vector<Row> rows, TableEncoding encoding) {
  if (observer_) observer_->AboutToReset();
  const std::size_t count = std::max(rows_.size(), rows.size() + 1);
  rows_.resize(1);
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  rows_.resize(count);
  encoding_ = encoding;
  modified_ = false;
  if (observer_) observer_->Reset();
}

}  // namespace ostrel::configurator
