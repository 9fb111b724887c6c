// Editing the grid: the guard of the numeric columns, adding and deleting rows.
#include "grid_fixture.h"

namespace ostrel::test {
namespace {

using Cells = std::vector<QString>;

struct EditCase {
  const char* name;
  int column;
  QString typed;  // the editor's text after a keystroke
  QString kept;
};

class EditTextTest : public GridTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditTextTest, TakesBackTheKeystrokeThatMakesANumericColumnNoNumber) {
  const auto& edit = GetParam();
  EXPECT_EQ(grid_.SetEditText(edit.column, 1, edit.typed), edit.kept);
  EXPECT_EQ(grid_.Cell(edit.column, 1), edit.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Keystrokes, EditTextTest,
    ::testing::Values(EditCase{"LetterAfterDigits", 1, "12a", "12"},
                      EditCase{"BlankAfterADigit", 1, "7 ", "7"},
                      EditCase{"LoneMinus", 1, "-", ""},
                      EditCase{"MinusBeforeADigit", 1, "-5", "-5"},
                      EditCase{"EmptyTextStaysEmpty", 1, "", ""},
                      EditCase{"Hexadecimal", 1, "$1F", "$1F"},
                      EditCase{"HexPrefixAlone", 1, "0x", "0"},
                      EditCase{"LetterInTheMiddleTakesTheLastCharacter", 1, "1a2", "1a"},
                      EditCase{"TooBigForThirtyTwoBits", 1, "2147483648", "214748364"},
                      EditCase{"TheFallbackValueItself", 1, "-123456789", "-12345678"},
                      EditCase{"CyrillicLetter", 1, "1Ж", "1"},
                      EditCase{"TimeoutColumnToo", 2, "3x", "3"},
                      EditCase{"KindColumnTakesAnyText", 3, "12a", "12a"},
                      EditCase{"TargetColumnTakesAnyText", 4, "COM3", "COM3"},
                      EditCase{"CommentColumnTakesAnyText", 5, "12a", "12a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridTest, EditingMarksTheGridModifiedAndRewritingTheSameTextDoesNot) {
  Load("4001;0;2;5001;x;\r\n");
  grid_.SetCell(5, 1, "x");
  EXPECT_FALSE(grid_.Modified());
  grid_.SetEditText(5, 1, "y");
  EXPECT_TRUE(grid_.Modified());
}

TEST_F(GridTest, HeadersAreNoTableContent) {
  grid_.SetCell(1, 0, "Входящий порт");
  EXPECT_EQ(grid_.Cell(1, 0), "Входящий порт");
  EXPECT_FALSE(grid_.Modified());
}

TEST_F(GridTest, TheFixedColumnStaysEmpty) {
  grid_.SetCell(0, 1, "text");
  EXPECT_EQ(grid_.Cell(0, 1), "");
}

TEST_F(GridTest, CellsOutsideTheGridReadEmpty) {
  EXPECT_EQ(grid_.Cell(1, grid_.RowCount()), "");
  EXPECT_EQ(grid_.Cell(ConnectionGrid::kColumnCount, 1), "");
  EXPECT_EQ(grid_.Cell(-1, 1), "");
}

TEST_F(GridTest, DeletingRowTwoOfFiveMovesTheRowsBelowUp) {
  grid_.SetRowCount(6);
  for (int r = 1; r <= 5; ++r) SetRow(r, {QString::number(r), "", "", QString::number(r + 10), ""});
  grid_.DeleteRow(2);
  EXPECT_EQ(grid_.RowCount(), 5);
  Cells ports;
  for (int r = 1; r < grid_.RowCount(); ++r) ports.push_back(grid_.Cell(1, r));
  EXPECT_EQ(ports, (Cells{"1", "3", "4", "5"}));
  EXPECT_EQ(grid_.Cell(4, 2), "13");
}

TEST_F(GridTest, DeletingTheOnlyDataRowLeavesTheHeaderRowAlone) {
  grid_.SetRowCount(2);
  SetRow(1, {"1", "", "", "11", ""});
  grid_.DeleteRow(1);
  EXPECT_EQ(grid_.RowCount(), 1);
  grid_.DeleteRow(1);
  grid_.DeleteRow(0);
  EXPECT_EQ(grid_.RowCount(), 1);
  grid_.AddRow();
  EXPECT_EQ(grid_.RowCount(), 2);
  EXPECT_EQ(Row(1), Cells(5));
}

TEST_F(GridTest, AddingARowAfterLoadingThirtyLinesGivesThirtyTwoRows) {
  Load(NumberedLines(30));
  grid_.AddRow();
  EXPECT_EQ(grid_.RowCount(), 32);
  EXPECT_EQ(Row(31), Cells(5));
  EXPECT_EQ(grid_.Cell(1, 30), "30");
}

}  // namespace
}  // namespace ostrel::test
