// A grid document with a folder of its own for its table file.
#pragma once

#include "grid_document.h"
#include "table_io.h"
#include "temp_dir.h"
#include "windows1251.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace ostrel::test {

using namespace configurator;

using Cells = std::vector<std::string>;

class DocumentTest : public ::testing::Test {
 protected:
  std::filesystem::path Table() const { return dir_ / "cnf_port.cfg"; }

  // Writes bytes as the table file and loads it.
  void Load(const std::string& bytes) {
    WriteFile(Table(), bytes);
    const auto loaded = LoadTableFile(document_, Table(), Windows1251());
    ASSERT_FALSE(loaded.failure) << *loaded.failure;
  }

  // The file's new content, which must be writable.
  TableText Compose() const {
    auto composed = ComposeTable(document_, Windows1251());
    if (const auto* unwritable = std::get_if<UnwritableCell>(&composed)) {
      ADD_FAILURE() << "unwritable cell " << unwritable->cell.column << ", " << unwritable->cell.row;
      return {};
    }
    return std::get<TableText>(composed);
  }

  // Saves the document and returns the file's bytes.
  std::string Save() {
    const auto failure = WriteTableFile(Table(), Compose());
    EXPECT_FALSE(failure) << *failure;
    return ReadFile(Table());
  }

  // Cells 1 to 5 of a row.
  Cells Row(int row) const {
    Cells cells;
    for (int c = 1; c < GridDocument::kColumnCount; ++c) cells.push_back(document_.Cell(c, row));
    return cells;
  }

  void SetRow(int row, const Cells& cells) {
    for (int c = 1; c < GridDocument::kColumnCount; ++c) {
      document_.SetCell(c, row, cells[static_cast<std::size_t>(c - 1)]);
    }
  }

  TempDir dir_;
  GridDocument document_;
};

// Lines "<n>;0;2;<n + 1000>;line n;" for n from 1 to count, CR LF after each.
inline std::string NumberedLines(int count) {
  std::string table;
  for (int n = 1; n <= count; ++n) {
    table += std::to_string(n) + ";0;2;" + std::to_string(n + 1000) + ";line " + std::to_string(n) + ";\r\n";
  }
  return table;
}

inline const std::string kSerial = "СОМ-порт";
inline const std::string kTcp = "ТСР IP соединение";

}  // namespace ostrel::test
