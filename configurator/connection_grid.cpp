#include "connection_grid.h"

#include "platform/file_replace.h"
#include "table_file.h"

#include <algorithm>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr int kPortColumn = 1;
constexpr int kTimeoutColumn = 2;
constexpr int kKindColumn = 3;
constexpr int kTargetColumn = 4;
constexpr int kCommentColumn = 5;
// Any kind text that does not convert reads as a TCP entry.
constexpr std::int32_t kKindFallback = 2;

QString Reason(const std::error_code& error) { return QString::fromStdString(error.message()); }

// The text without its last character; a character outside the BMP takes two
// code units.
QString WithoutLastCharacter(QString text) {
  const qsizetype n = text.size();
  text.chop(n >= 2 && text[n - 1].isLowSurrogate() && text[n - 2].isHighSurrogate() ? 2 : 1);
  return text;
}

}  // namespace

ConnectionGrid::ConnectionGrid(QObject* parent) : QAbstractTableModel(parent), rows_(kInitialRowCount) {}

bool ConnectionGrid::InGrid(int column, int row) const {
  return column >= 0 && column < kColumnCount && row >= 0 && row < RowCount();
}

void ConnectionGrid::SetRowCount(int count) {
  count = std::max(count, 1);
  if (count > RowCount()) {
    beginInsertRows({}, RowCount() - 1, count - 2);
    rows_.resize(static_cast<std::size_t>(count));
    endInsertRows();
  } else if (count < RowCount()) {
    beginRemoveRows({}, count - 1, RowCount() - 2);
    rows_.resize(static_cast<std::size_t>(count));
    endRemoveRows();
  } else {
    return;
  }
  modified_ = true;
}

QString ConnectionGrid::Cell(int column, int row) const {
  if (!InGrid(column, row)) return {};
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].text;
}

void ConnectionGrid::SetCell(int column, int row, const QString& text) {
  // Column 0 is the fixed column and stays empty.
  if (column < 1 || !InGrid(column, row)) return;
  CellText& cell = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  if (cell.text == text) return;
  cell = {text, std::nullopt};
  if (row == 0) {
    emit headerDataChanged(Qt::Horizontal, column - 1, column - 1);
    return;
  }
  modified_ = true;
  const QModelIndex changed = IndexOf(column, row);
  emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

QString ConnectionGrid::SetEditText(int column, int row, const QString& text) {
  const bool numeric = column == kPortColumn || column == kTimeoutColumn;
  const bool spoilt = numeric && ostrel::StrToIntDef(text.toStdString(), kNotANumber) == kNotANumber;
  SetCell(column, row, spoilt ? WithoutLastCharacter(text) : text);
  return Cell(column, row);
}

void ConnectionGrid::AddRow() { SetRowCount(RowCount() + 1); }

void ConnectionGrid::DeleteRow(int row) {
  if (row < 1 || row >= RowCount()) return;
  beginRemoveRows({}, row - 1, row - 1);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  modified_ = true;
}

void ConnectionGrid::MoveColumn(int from, int to) {
  if (from == to || from < 1 || to < 1 || from >= kColumnCount || to >= kColumnCount) return;
  // Qt counts the destination before the move takes place.
  beginMoveColumns({}, from - 1, from - 1, {}, to > from ? to : to - 1);
  for (Row& row : rows_) {
    if (from < to) {
      std::rotate(row.begin() + from, row.begin() + from + 1, row.begin() + to + 1);
    } else {
      std::rotate(row.begin() + to, row.begin() + from, row.begin() + from + 1);
    }
  }
  endMoveColumns();
  modified_ = true;
}

void ConnectionGrid::MoveRow(int from, int to) {
  if (from == to || from < 1 || to < 1 || from >= RowCount() || to >= RowCount()) return;
  beginMoveRows({}, from - 1, from - 1, {}, to > from ? to : to - 1);
  if (from < to) {
    std::rotate(rows_.begin() + from, rows_.begin() + from + 1, rows_.begin() + to + 1);
  } else {
    std::rotate(rows_.begin() + to, rows_.begin() + from, rows_.begin() + from + 1);
  }
  endMoveRows();
  modified_ = true;
}

void ConnectionGrid::LoadField(Row& row, int column, const std::string& bytes) {
  row[static_cast<std::size_t>(column)] = {DecodeTableText(bytes, encoding_), bytes};
}

std::optional<QString> ConnectionGrid::LoadFromFile(const fs::path& file) {
  std::error_code error;
  const bool exists = fs::exists(file, error);
  if (error) return Reason(error);
  if (!exists) return std::nullopt;
  std::string content;
  try {
    content = ostrel::ReadWholeFile(file);
  } catch (const std::system_error& e) {
    return Reason(e.code());
  }
  // Like the line reader, the encoding looks only at the text before a NUL.
  content.resize(std::min(content.size(), content.find('\0')));
  const std::vector<std::string> lines = ostrel::SplitLines(content);

  beginResetModel();
  encoding_ = DetectTableEncoding(content);
  if (static_cast<std::size_t>(RowCount()) < lines.size() + 1) rows_.resize(lines.size() + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Row& row = rows_[i + 1];
    const std::string& line = lines[i];
    LoadField(row, kPortColumn, ostrel::GetField(line, kPortColumn));
    LoadField(row, kTimeoutColumn, ostrel::GetField(line, kTimeoutColumn));
    switch (ostrel::StrToIntDef(ostrel::GetField(line, kKindColumn), kKindFallback)) {
      case 1: row[kKindColumn] = {kKindLabelSerial, std::nullopt}; break;
      case 2: row[kKindColumn] = {kKindLabelTcp, std::nullopt}; break;
      default: break;
    }
    LoadField(row, kTargetColumn, ostrel::GetField(line, kTargetColumn));
    LoadField(row, kCommentColumn, ostrel::GetField(line, kCommentColumn));
  }
  modified_ = false;
  endResetModel();
  return std::nullopt;
}

std::optional<std::string> ConnectionGrid::FieldBytes(const CellText& cell, int column, int row,
                                                      QString& failure) const {
  if (cell.file_bytes) return cell.file_bytes;
  auto bytes = EncodeTableText(cell.text, encoding_);
  if (!bytes) {
    failure = QStringLiteral("Текст в строке %1, столбце %2 содержит знаки, которых нет в кодировке "
                             "Windows-1251 этой таблицы.")
                  .arg(row)
                  .arg(column);
  }
  return bytes;
}

std::optional<QString> ConnectionGrid::SaveToFile(const fs::path& file) {
  std::string table;
  QString failure;
  for (int r = 1; r < RowCount(); ++r) {
    const Row& row = rows_[static_cast<std::size_t>(r)];
    if (row[kPortColumn].text.isEmpty() || row[kTargetColumn].text.isEmpty()) continue;
    for (const int column : {kPortColumn, kTimeoutColumn, kKindColumn, kTargetColumn, kCommentColumn}) {
      if (column == kKindColumn) {
        table += row[kKindColumn].text == kKindLabelSerial ? "1;" : "2;";
        continue;
      }
      const auto bytes = FieldBytes(row[static_cast<std::size_t>(column)], column, r, failure);
      if (!bytes) return failure;
      table += *bytes + ';';
    }
    table += "\r\n";
  }
  try {
    if (table.empty()) {
      std::error_code error;
      fs::remove(file, error);
      if (error) return Reason(error);
    } else {
      ReplaceFileContents(file, table);
    }
  } catch (const std::system_error& e) {
    return Reason(e.code());
  }
  modified_ = false;
  return std::nullopt;
}

int ConnectionGrid::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount() - 1; }

int ConnectionGrid::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount - 1; }

QVariant ConnectionGrid::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return Cell(GridColumn(index), GridRow(index));
}

bool ConnectionGrid::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  SetCell(GridColumn(index), GridRow(index), value.toString());
  return true;
}

Qt::ItemFlags ConnectionGrid::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant ConnectionGrid::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  // The fixed column is empty in every row.
  if (orientation == Qt::Vertical) return QString();
  return Cell(section + 1, 0);
}
