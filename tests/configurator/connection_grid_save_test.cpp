// Writing the grid back to the table file.
#include "grid_fixture.h"

#include <csignal>
#include <sys/resource.h>

namespace ostrel::test {
namespace {

using Cells = std::vector<QString>;

TEST_F(GridTest, SavesRowsWithPortAndTargetInGridOrderWithCrLf) {
  SetRow(1, {"4001", "0", kKindLabelSerial, "COM3", "boiler room"});
  SetRow(2, {"", "", "", "", "only a comment"});
  SetRow(3, {"4003", "0", kKindLabelTcp, "", "port but no target"});
  SetRow(4, {"", "0", kKindLabelTcp, "5004", "target but no port"});
  SetRow(5, {"4005", "0", "", "5005", "kind left empty"});
  SetRow(6, {"4006", "", kKindLabelTcp, "5006", ""});
  SetRow(7, {"4007", "0", "COM-порт", "COM7", "kind with a Latin C"});
  SetRow(19, {"4019", "0", kKindLabelSerial, "/dev/ttyUSB0", "last row"});
  EXPECT_EQ(Save(),
            "4001;0;1;COM3;boiler room;\r\n"
            "4005;0;2;5005;kind left empty;\r\n"
            "4006;;2;5006;;\r\n"
            "4007;0;2;COM7;kind with a Latin C;\r\n"
            "4019;0;1;/dev/ttyUSB0;last row;\r\n");
  EXPECT_FALSE(grid_.Modified());
}

TEST_F(GridTest, AKindThatIsNeitherOneNorTwoIsSavedAsTwo) {
  Load("4001;0;7;5001;x;\r\n");
  EXPECT_EQ(Save(), "4001;0;2;5001;x;\r\n");
}

TEST_F(GridTest, ALineWithoutCommentIsSavedWithCommentZero) {
  Load("10;20;1;COM2\r\n");
  EXPECT_EQ(Save(), "10;20;1;COM2;0;\r\n");
}

TEST_F(GridTest, MovedColumnsAndRowsAreSavedInTheirNewPlaces) {
  Load("4001;7;1;COM3;boiler;\r\n4002;8;2;5002;hall;\r\n");
  grid_.MoveColumn(5, 4);
  grid_.MoveRow(2, 1);
  EXPECT_EQ(Save(), "4002;8;2;hall;5002;\r\n4001;7;1;boiler;COM3;\r\n");
}

TEST_F(GridTest, AColumnMovedFarCarriesItsHeaderAndTheOthersShift) {
  for (int c = 1; c <= 5; ++c) grid_.SetCell(c, 0, QStringLiteral("h%1").arg(c));
  SetRow(1, {"a", "b", "c", "d", "e"});
  grid_.MoveColumn(1, 5);
  EXPECT_EQ(Row(1), (Cells{"b", "c", "d", "e", "a"}));
  EXPECT_EQ(Row(0), (Cells{"h2", "h3", "h4", "h5", "h1"}));
  grid_.MoveColumn(5, 1);
  EXPECT_EQ(Row(1), (Cells{"a", "b", "c", "d", "e"}));
}

TEST_F(GridTest, SavingAnEmptyGridRemovesTheFile) {
  Load("4001;0;2;5001;x;\r\n");
  grid_.DeleteRow(1);
  const auto failure = grid_.SaveToFile(Table());
  EXPECT_FALSE(failure);
  EXPECT_FALSE(std::filesystem::exists(Table()));
  EXPECT_FALSE(grid_.SaveToFile(Table())) << "no file to remove is no failure";
}

TEST_F(GridTest, SavingIntoAFolderThatIsAFileFailsWithTheReason) {
  WriteFile(dir_ / "folder", "a file, not a folder");
  SetRow(1, {"4001", "0", kKindLabelTcp, "5001", ""});
  const auto failure = grid_.SaveToFile(dir_ / "folder" / "cnf_port.cfg");
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message()));
  EXPECT_TRUE(grid_.Modified());
}

// Limits the size of files this process writes, so that a write fails part
// way, as on a full disk; root is held to the limit too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(GridTest, AWriteFailingPartWayLeavesTheOldTableWholeAndNoLeftovers) {
  const std::string old_table = NumberedLines(3);
  Load(old_table);
  for (int r = 1; r <= 3; ++r) grid_.SetCell(5, r, QString(40, 'x'));
  std::optional<QString> failure;
  {
    const FileSizeLimit limit(64);
    failure = grid_.SaveToFile(Table());
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, QString::fromStdString(std::make_error_code(std::errc::file_too_large).message()));
  EXPECT_EQ(ReadFile(Table()), old_table);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
  EXPECT_TRUE(grid_.Modified());
}

}  // namespace
}  // namespace ostrel::test
