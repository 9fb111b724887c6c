// Filling the grid document from the table file.
#include "document_fixture.h"

namespace ostrel::test {

using namespace configurator;
namespace {

struct LineCountCase {
  int lines;
  int rows;
};
void PrintTo(const LineCountCase& c, std::ostream* os) { *os << c.lines << "Lines"; }

class LoadLineCountTest : public DocumentTest, public ::testing::WithParamInterface<LineCountCase> {};

TEST_P(LoadLineCountTest, GrowsToHoldEveryLineButNeverShrinks) {
  const auto [lines, rows] = GetParam();
  Load(NumberedLines(lines));
  EXPECT_EQ(document_.RowCount(), rows);
  for (int n = 1; n <= lines; ++n) {
    EXPECT_EQ(Row(n), (Cells{std::to_string(n), "0", kTcp, std::to_string(n + 1000), "line " + std::to_string(n)}));
  }
  for (int r = lines + 1; r < rows; ++r) EXPECT_EQ(Row(r), Cells(5)) << "row " << r;
  EXPECT_FALSE(document_.Modified());
}

INSTANTIATE_TEST_SUITE_P(LineCounts, LoadLineCountTest,
                         ::testing::Values(LineCountCase{25, 26}, LineCountCase{20, 21}, LineCountCase{19, 20},
                                           LineCountCase{0, 20}),
                         [](const auto& info) { return std::to_string(info.param.lines) + "Lines"; });

TEST_F(DocumentTest, LoadReportsHowManyLinesTheFileHeld) {
  WriteFile(Table(), "1;0;2;11;a;\r\n\r\n3;0;2;13;c;");
  EXPECT_EQ(LoadTableFile(document_, Table(), Windows1251()).line_count, 3);
  EXPECT_EQ(LoadTableFile(document_, dir_ / "missing.cfg", Windows1251()).line_count, 0);
}

struct LineCase {
  const char* name;
  std::string line;
  Cells cells;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LoadLineTest : public DocumentTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LoadLineTest, ShowsTheFieldsOfTheLine) {
  Load(GetParam().line + "\r\n");
  EXPECT_EQ(Row(1), GetParam().cells);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LoadLineTest,
    ::testing::Values(LineCase{"Serial", "4001;0;1;COM3;boiler room;", {"4001", "0", kSerial, "COM3", "boiler room"}},
                      LineCase{"Tcp", "4002;0;2;5002;;", {"4002", "0", kTcp, "5002", ""}},
                      LineCase{"KindSevenLeavesTheKindEmpty", "4003;0;7;5003;x;", {"4003", "0", "", "5003", "x"}},
                      LineCase{"KindNotANumberIsTcp", "4004;0;serial;COM4;x;", {"4004", "0", kTcp, "COM4", "x"}},
                      LineCase{"EmptyKindIsTcp", "4005;0;;5005;x;", {"4005", "0", kTcp, "5005", "x"}},
                      LineCase{"HexKindOne", "4006;0;$1;COM6;x;", {"4006", "0", kSerial, "COM6", "x"}},
                      LineCase{"NoCommentAfterTheTargetShowsZero", "10;20;1;COM2", {"10", "20", kSerial, "COM2", "0"}},
                      LineCase{"SeparatorAfterTheTargetShowsNoComment", "10;20;1;COM2;", {"10", "20", kSerial, "COM2", ""}},
                      LineCase{"EmptyTimeout", "4007;;2;5007;x;", {"4007", "", kTcp, "5007", "x"}},
                      LineCase{"LeadingBlanksGoTrailingBlanksStay", "  4008; 0; 1;  COM8  ;x ;",
                               {"4008", "0", kSerial, "COM8  ", "x "}},
                      LineCase{"EmptyLine", "", {"", "0", "", "0", "0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentTest, AMissingFileLeavesTheGridAsItIs) {
  const auto loaded = LoadTableFile(document_, Table(), Windows1251());
  EXPECT_FALSE(loaded.failure);
  EXPECT_EQ(document_.RowCount(), 20);
  EXPECT_EQ(Row(1), Cells(5));
}

TEST_F(DocumentTest, AFileThatCannotBeReadIsReportedAndLeavesTheGridAsItIs) {
  // Root reads any file whatever its permissions; a folder it cannot read as one.
  std::filesystem::create_directory(Table());
  const auto loaded = LoadTableFile(document_, Table(), Windows1251());
  ASSERT_TRUE(loaded.failure);
  EXPECT_EQ(*loaded.failure, std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_EQ(document_.RowCount(), 20);
}

TEST_F(DocumentTest, LinesEndAtAnyBreakAndTheTextAtANul) {
  Load(std::string("1;0;2;11;a;\n2;0;2;12;b;\r3;0;2;13;c;\r\n4;0;2;14;d;") + '\0' + "5;0;2;15;e;\r\n");
  EXPECT_EQ(document_.Cell(5, 1), "a");
  EXPECT_EQ(document_.Cell(5, 2), "b");
  EXPECT_EQ(document_.Cell(5, 3), "c");
  EXPECT_EQ(document_.Cell(5, 4), "d");
  EXPECT_EQ(document_.Cell(1, 5), "");
}

TEST_F(DocumentTest, LoadingLeavesTheDocumentUnmodified) {
  document_.SetCell(5, 1, "edited before");
  Load("4001;0;2;5001;x;\r\n");
  EXPECT_FALSE(document_.Modified());
}

}  // namespace
}  // namespace ostrel::test
