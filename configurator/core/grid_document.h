// The connection grid as a document: the table file as rows of text, with
// adding, removing and moving rows, and nothing of the window that shows it.
//
// Row 0 holds the headers and column 0 is the empty fixed column, so row r
// holds line r of the file and column c field c of that line, wherever the
// window shows that column (ColumnOrder). A row moved elsewhere is saved as
// the entry of its new place. All text is UTF-8.
#pragma once

#include "grid_observer.h"
#include "table_encoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::configurator {

struct CellPos {
  int column = 0;
  int row = 0;
  friend bool operator==(const CellPos&, const CellPos&) = default;
};

struct GridCell {
  std::string text;
  // The field's bytes as the file held them, while text is still what was
  // loaded: saved unchanged, so that untouched text keeps its exact bytes.
  std::optional<std::string> file_bytes;
};

class GridDocument {
 public:
  // The fixed column 0 and the five fields.
  static constexpr int kColumnCount = 6;
  // The header row and 19 data rows.
  static constexpr int kInitialRowCount = 20;
  using Row = std::array<GridCell, kColumnCount>;

  GridDocument();

  // The one observer told of every change; nullptr for none.
  void SetObserver(GridObserver* observer) { observer_ = observer; }

  // Counts include the header row.
  int RowCount() const { return static_cast<int>(rows_.size()); }
  bool IsDataRow(int row) const { return row >= 1 && row < RowCount(); }
  bool IsDataCell(CellPos cell) const { return IsDataRow(cell.row) && cell.column >= 1 && cell.column < kColumnCount; }
  // Adds empty rows at the end or drops rows from the end; row 0 stays.
  void SetRowCount(int count);

  // The empty text outside the grid.
  const std::string& Cell(int column, int row) const;
  const GridCell& CellAt(int column, int row) const;
  // Column 0 stays empty; row 0 takes the headers, which are no table content.
  void SetCell(int column, int row, std::string_view text);
  // Whether every cell of a data row is empty.
  bool RowIsBlank(int row) const;

  // Inserts count empty rows before row (RowCount() appends).
  void InsertRows(int row, int count);
  void RemoveRows(int row, int count);
  // Moves count rows from first to before destination, counted before the
  // move; destination must lie outside first .. first + count.
  void MoveRows(int first, int count, int destination);

  // Replaces the data rows by loaded ones; the grid keeps at least the rows it
  // had. Leaves the document unmodified.
  void LoadRows(std::vector<Row> rows, TableEncoding encoding);

  // The encoding the table was loaded in, and will be saved in.
  TableEncoding Encoding() const { return encoding_; }
  // The encoding of a table not loaded from a file.
  void SetEncoding(TableEncoding encoding) { encoding_ = encoding; }
  // Whether the table differs from the file since loading or saving.
  bool Modified() const { return modified_; }
  void MarkSaved() { modified_ = false; }

 private:
  bool CanMove(int first, int count, int destination, int limit) const;
  void Changed() { modified_ = true; }

  std::vector<Row> rows_;
  TableEncoding encoding_ = TableEncoding::kUtf8;
  bool modified_ = false;
  GridObserver* observer_ = nullptr;
};

}  // namespace ostrel::configurator
