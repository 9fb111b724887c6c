// The grid document: cells, rows and columns added, removed and moved, and
// what an observer hears of it.
#include "document_fixture.h"

namespace ostrel::test {

using namespace configurator;
namespace {

// Drives the grid document through edits, loads and changes of its rows, and reads back cells, row
// count and the modified mark. Cells are addressed by column first, then row. Row 0 holds the
// headers and is part of the row count, so table rows start at 1 and the last one is RowCount() -
// 1. The closing test attaches an observer and compares all it hears, in order, with the calls
// made.
TEST_F(DocumentTest, AFreshGridHasTheHeaderRowAndNineteenEmptyRows) {
  EXPECT_EQ(document_.RowCount(), 20);
  for (int r = 1; r < document_.RowCount(); ++r) EXPECT_EQ(Row(r), Cells(5)) << "row " << r;
  EXPECT_FALSE(document_.Modified());
}

TEST_F(DocumentTest, EditingMarksTheDocumentModifiedAndRewritingTheSameTextDoesNot) {
  Load("4001;0;2;5001;x;\r\n");
  // Loading leaves the document unmodified, and so does writing back the text the cell already
  // holds; only the "y" below is a change.
  document_.SetCell(5, 1, "x");
  EXPECT_FALSE(document_.Modified());
  document_.SetCell(5, 1, "y");
  EXPECT_TRUE(document_.Modified());
}

TEST_F(DocumentTest, HeadersAreNoTableContentAndTheFixedColumnStaysEmpty) {
  document_.SetCell(1, 0, "Входящий порт");
  // Column 0 takes no text: the write is dropped without an error and the cell reads empty
  // afterwards.
  document_.SetCell(0, 1, "text");
  EXPECT_EQ(document_.Cell(1, 0), "Входящий порт");
  EXPECT_EQ(document_.Cell(0, 1), "");
  EXPECT_FALSE(document_.Modified());
}

TEST_F(DocumentTest, CellsOutsideTheGridReadEmpty) {
  EXPECT_EQ(document_.Cell(1, document_.RowCount()), "");
  EXPECT_EQ(document_.Cell(GridDocument::kColumnCount, 1), "");
  EXPECT_EQ(document_.Cell(-1, 1), "");
}

TEST_F(DocumentTest, DeletingRowTwoOfFiveMovesTheRowsBelowUp) {
  document_.SetRowCount(6);
  // Column 4 holds the row's number plus 10, so each row can be recognised by two cells. After row
  // 2 goes, row 2 has to read "13" there, which shows that whole rows move and not just column 1.
  for (int r = 1; r <= 5; ++r) SetRow(r, {std::to_string(r), "", "", std::to_string(r + 10), ""});
  document_.RemoveRows(2, 1);
  EXPECT_EQ(document_.RowCount(), 5);
  Cells ports;
  for (int r = 1; r < document_.RowCount(); ++r) ports.push_back(document_.Cell(1, r));
  EXPECT_EQ(ports, (Cells{"1", "3", "4", "5"}));
  EXPECT_EQ(document_.Cell(4, 2), "13");
}

TEST_F(DocumentTest, TheHeaderRowCannotBeRemovedAndRowsAreAddedEmpty) {
  document_.SetRowCount(2);
  SetRow(1, {"1", "", "", "11", ""});
  document_.RemoveRows(1, 1);
  EXPECT_EQ(document_.RowCount(), 1);
  // Only the header is left, so row 1 now lies past the end. This call and the next one, aimed at
  // the header, must change nothing.
  document_.RemoveRows(1, 1);
  document_.RemoveRows(0, 1);
  EXPECT_EQ(document_.RowCount(), 1);
  document_.InsertRows(document_.RowCount(), 1);
  EXPECT_EQ(document_.RowCount(), 2);
  EXPECT_EQ(Row(1), Cells(5));
}

TEST_F(DocumentTest, AddingARowAfterLoadingThirtyLinesGivesThirtyTwoRows) {
  Load(NumberedLines(30));
  // Inserting at RowCount() appends. The header and 30 lines make 31 rows, so the new row is
  // number 31 and the count becomes 32.
  document_.InsertRows(document_.RowCount(), 1);
  EXPECT_EQ(document_.RowCount(), 32);
  EXPECT_EQ(Row(31), Cells(5));
  EXPECT_EQ(document_.Cell(1, 30), "30");
}

struct MoveCase {
  const char* name;
  int first;
  int count;
  int destination;
  Cells order;  // column 1 of rows 1 to 5 afterwards
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface and not TestWithParam, since DocumentTest already brings in ::testing::Test
// and a second copy of that base would be ambiguous.
class MoveRowsTest : public DocumentTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveRowsTest, MovesRowsBeforeTheDestinationCountedBeforeTheMove) {
  document_.SetRowCount(6);
  for (int r = 1; r <= 5; ++r) document_.SetCell(1, r, std::string(1, static_cast<char>('a' + r - 1)));
  const auto& move = GetParam();
  document_.MoveRows(move.first, move.count, move.destination);
  Cells order;
  for (int r = 1; r <= 5; ++r) order.push_back(document_.Cell(1, r));
  EXPECT_EQ(order, move.order);
}

// The destination is the row before which the block lands, in the numbering before the move.
// Moving row 1 to 4 puts "a" before "d", giving b, c, a, d, e, and 6, the row count, means the
// end. For row 2 the destinations 2 and 3 would both leave it where it is.
INSTANTIATE_TEST_SUITE_P(Moves, MoveRowsTest,
                         ::testing::Values(MoveCase{"FirstToAfterThird", 1, 1, 4, {"b", "c", "a", "d", "e"}},
                                           MoveCase{"LastToTheTop", 5, 1, 1, {"e", "a", "b", "c", "d"}},
                                           MoveCase{"TwoToTheEnd", 1, 2, 6, {"c", "d", "e", "a", "b"}},
                                           MoveCase{"OntoItselfIsRefused", 2, 1, 2, {"a", "b", "c", "d", "e"}},
                                           MoveCase{"JustBelowItselfIsRefused", 2, 1, 3, {"a", "b", "c", "d", "e"}},
                                           MoveCase{"TheHeaderRowIsRefused", 0, 1, 3, {"a", "b", "c", "d", "e"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes down what it hears, and the row count each time.
class RecordingObserver : public GridObserver {
 public:
  // Keeps a reference, so the document has to outlive the observer.
  explicit RecordingObserver(const GridDocument& document) : document_(document) {}
  void RowsAboutToBeInserted(int first, int last) override { Note("insert", first, last); }
  void RowsInserted() override { Note("inserted"); }
  void RowsAboutToBeRemoved(int first, int last) override { Note("remove", first, last); }
  void RowsRemoved() override { Note("removed"); }
  void RowsAboutToBeMoved(int first, int last, int destination) override { Note("move", first, last, destination); }
  void RowsMoved() override { Note("moved"); }
  void CellChanged(int column, int row) override { Note("cell", column, row); }
  void AboutToReset() override { Note("reset"); }
  void Reset() override { Note("was reset"); }

  std::vector<std::string> heard;

 private:
  // Joins the word, the numbers given and the current row count: "insert", 20, 21 at 20 rows gives
  // "insert 20 21 /20". With no numbers the fold does nothing and "inserted /22" is left.
  template <typename... Numbers>
  void Note(const char* what, Numbers... numbers) {
    std::string line = what;
    ((line += " " + std::to_string(numbers)), ...);
    heard.push_back(line + " /" + std::to_string(document_.RowCount()));
  }
  const GridDocument& document_;
};

TEST_F(DocumentTest, TheObserverHearsEachChangeBeforeAndAfterIt) {
  RecordingObserver observer(document_);
  document_.SetObserver(&observer);
  document_.InsertRows(20, 2);
  document_.RemoveRows(3, 1);
  document_.MoveRows(1, 1, 4);
  document_.SetCell(2, 1, "7");
  document_.SetCell(2, 1, "7");
  Load("1;2;1;COM1;x;\r\n");
  // The observer is a local object and goes before the fixture's document, so it is detached here.
  // The next edit must not appear in the list.
  document_.SetObserver(nullptr);
  document_.SetCell(2, 1, "8");
  // The count after the slash shows when each call came: 20 before the insertion and 22 after it.
  // The last row of a range is included, so two rows inserted at 20 are 20 to 21. The second "7"
  // changes nothing and is not heard, and a load is heard as a single reset and not as its cells.
  EXPECT_EQ(observer.heard, (std::vector<std::string>{
                                "insert 20 21 /20", "inserted /22", "remove 3 3 /22", "removed /21",
                                "move 1 1 4 /21", "moved /21", "cell 2 1 /21", "reset /21", "was reset /21"}));
}

}  // namespace
}  // namespace ostrel::test
