// The connection grid: the table file as rows of text, with the rules for
// editing, loading and saving it, and nothing of the widgets that show it.
//
// Cells are addressed as in the window: row 0 holds the headers and column 0
// is the empty fixed column, so grid row r shows line r of the file and grid
// column c shows field c of that line. The positions carry the meaning: a
// column or row moved elsewhere is saved as the field or entry of its new
// place. To item views the grid offers its data rows and columns 1 to 5 only;
// they show row 0 and column 0 as their headers.
#pragma once

#include "table_encoding.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The texts that stand for the kinds of an entry in column 3 (СОМ and ТСР are
// Cyrillic).
inline const QString kKindLabelSerial = QStringLiteral("СОМ-порт");
inline const QString kKindLabelTcp = QStringLiteral("ТСР IP соединение");

class ConnectionGrid : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = 6;
  static constexpr int kInitialRowCount = 20;
  // What the integer-text rule gives for a text it cannot read while typing.
  static constexpr std::int32_t kNotANumber = -123456789;

  explicit ConnectionGrid(QObject* parent = nullptr);

  // Counts include the header row.
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Adds empty rows at the end or drops rows from the end; row 0 stays.
  void SetRowCount(int count);

  // The empty text outside the grid.
  QString Cell(int column, int row) const;
  void SetCell(int column, int row, const QString& text);

  // The cell editor's text changed. In the numeric columns 1 and 2 a text that
  // is no integer loses its last character, which takes back the keystroke
  // that spoilt it. Returns the text the cell now holds.
  QString SetEditText(int column, int row, const QString& text);

  void AddRow();
  // Moves the rows below row up by one and drops the last row.
  void DeleteRow(int row);
  // Takes out the column or row at from and inserts it at to.
  void MoveColumn(int from, int to);
  void MoveRow(int from, int to);

  // Fills the grid from the table file; a missing file leaves it as it is.
  // Returns the system's reason when the file exists but cannot be read.
  [[nodiscard]] std::optional<QString> LoadFromFile(const std::filesystem::path& file);
  // Writes every row with a port and a target, in grid order, replacing the
  // file in one step; with no such row the file is removed. On failure the
  // old file is kept and the reason is returned.
  [[nodiscard]] std::optional<QString> SaveToFile(const std::filesystem::path& file);

  // The encoding the table was loaded in, and will be saved in.
  TableEncoding Encoding() const { return encoding_; }
  // Whether the grid differs from the file since loading or saving.
  bool Modified() const { return modified_; }

  // Grid rows and columns of an item view's index, and back.
  static int GridRow(const QModelIndex& index) { return index.row() + 1; }
  static int GridColumn(const QModelIndex& index) { return index.column() + 1; }
  QModelIndex IndexOf(int column, int row) const { return index(row - 1, column - 1); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  struct CellText {
    QString text;
    // The field's bytes as the file held them, while text is still what was
    // loaded: saved unchanged, so that untouched text keeps its exact bytes.
    std::optional<std::string> file_bytes;
  };
  using Row = std::array<CellText, kColumnCount>;

  bool InGrid(int column, int row) const;
  void LoadField(Row& row, int column, const std::string& bytes);
  std::optional<std::string> FieldBytes(const CellText& cell, int column, int row, QString& failure) const;

  std::vector<Row> rows_;
  TableEncoding encoding_ = TableEncoding::kUtf8;
  bool modified_ = false;
};
