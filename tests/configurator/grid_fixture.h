// A connection grid with a folder of its own for its table file.
#pragma once

#include "connection_grid.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace ostrel::test {

class GridTest : public ::testing::Test {
 protected:
  std::filesystem::path Table() const { return dir_ / "cnf_port.cfg"; }

  // Writes bytes as the table file and loads it into a fresh grid.
  void Load(const std::string& bytes) {
    WriteFile(Table(), bytes);
    const auto failure = grid_.LoadFromFile(Table());
    ASSERT_FALSE(failure) << failure->toStdString();
  }

  // Saves the grid and returns the file's bytes.
  std::string Save() {
    const auto failure = grid_.SaveToFile(Table());
    EXPECT_FALSE(failure) << failure->toStdString();
    return ReadFile(Table());
  }

  // Cells 1 to 5 of a row.
  std::vector<QString> Row(int row) const {
    std::vector<QString> cells;
    for (int c = 1; c < ConnectionGrid::kColumnCount; ++c) cells.push_back(grid_.Cell(c, row));
    return cells;
  }

  void SetRow(int row, const std::vector<QString>& cells) {
    for (int c = 1; c < ConnectionGrid::kColumnCount; ++c) grid_.SetCell(c, row, cells[static_cast<std::size_t>(c - 1)]);
  }

  TempDir dir_;
  ConnectionGrid grid_;
};

// Lines "<n>;0;2;<n + 1000>;line n;" for n from 1 to count, CR LF after each.
inline std::string NumberedLines(int count) {
  std::string table;
  for (int n = 1; n <= count; ++n) {
    table += std::to_string(n) + ";0;2;" + std::to_string(n + 1000) + ";line " + std::to_string(n) + ";\r\n";
  }
  return table;
}

}  // namespace ostrel::test

// Readable QString in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
