// Writing the grid document back to the table file.
#include "document_fixture.h"

#include <csignal>
#include <sys/resource.h>
#include <ostream>

namespace ostrel::test {

using namespace configurator;
namespace {

TEST_F(DocumentTest, SavesRowsWithPortAndTargetInGridOrderWithCrLf) {
  SetRow(1, {"4001", "0", kSerial, "COM3", "boiler room"});
  SetRow(2, {"", "", "", "", "only a comment"});
  SetRow(3, {"4003", "0", kTcp, "", "port but no target"});
  SetRow(4, {"", "0", kTcp, "5004", "target but no port"});
  SetRow(5, {"4005", "0", "", "5005", "kind left empty"});
  SetRow(6, {"4006", "", kTcp, "5006", ""});
  SetRow(7, {"4007", "0", "COM-порт", "COM7", "kind with a Latin C"});
  SetRow(19, {"4019", "0", kSerial, "/dev/ttyUSB0", "last row"});
  const TableText table = Compose();
  EXPECT_EQ(table.saved_rows, (std::vector<int>{1, 5, 6, 7, 19}));
  EXPECT_EQ(table.skipped_rows, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(Save(),
            "4001;0;1;COM3;boiler room;\r\n"
            "4005;0;2;5005;kind left empty;\r\n"
            "4006;;2;5006;;\r\n"
            "4007;0;2;COM7;kind with a Latin C;\r\n"
            "4019;0;1;/dev/ttyUSB0;last row;\r\n");
}

TEST_F(DocumentTest, AKindThatIsNeitherOneNorTwoIsSavedAsTwo) {
  Load("4001;0;7;5001;x;\r\n");
  EXPECT_EQ(Save(), "4001;0;2;5001;x;\r\n");
}

TEST_F(DocumentTest, ALineWithoutCommentIsSavedWithCommentZero) {
  Load("10;20;1;COM2\r\n");
  EXPECT_EQ(Save(), "10;20;1;COM2;0;\r\n");
}

TEST_F(DocumentTest, MovedRowsAreSavedInTheirNewPlaces) {
  Load("4001;7;1;COM3;boiler;\r\n4002;8;2;5002;hall;\r\n");
  document_.MoveRows(2, 1, 1);
  EXPECT_EQ(Save(), "4002;8;2;5002;hall;\r\n4001;7;1;COM3;boiler;\r\n");
}

TEST_F(DocumentTest, SavingAnEmptyGridRemovesTheFile) {
  Load("4001;0;2;5001;x;\r\n");
  document_.RemoveRows(1, 1);
  EXPECT_FALSE(WriteTableFile(Table(), Compose()));
  EXPECT_FALSE(std::filesystem::exists(Table()));
  EXPECT_FALSE(WriteTableFile(Table(), Compose())) << "no file to remove is no failure";
}

TEST_F(DocumentTest, SavingIntoAFolderThatIsAFileFailsWithTheReason) {
  WriteFile(dir_ / "folder", "a file, not a folder");
  SetRow(1, {"4001", "0", kTcp, "5001", ""});
  const auto failure = WriteTableFile(dir_ / "folder" / "cnf_port.cfg", Compose());
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, std::make_error_code(std::errc::not_a_directory).message());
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

TEST_F(DocumentTest, AWriteFailingPartWayLeavesTheOldTableWholeAndNoLeftovers) {
  const std::string old_table = NumberedLines(3);
  Load(old_table);
  for (int r = 1; r <= 3; ++r) document_.SetCell(5, r, std::string(40, 'x'));
  const TableText table = Compose();
  std::optional<std::string> failure;
  {
    const FileSizeLimit limit(64);
    failure = WriteTableFile(Table(), table);
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, std::make_error_code(std::errc::file_too_large).message());
  EXPECT_EQ(ReadFile(Table()), old_table);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}

// Tables in Windows-1251 and in UTF-8: what the operator did not edit keeps
// its bytes, what they edited is written in the table's own encoding.
struct RoundTrip {
  const char* name;
  std::string bytes;
  TableEncoding encoding;
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public DocumentTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTest, SavingAnUneditedTableGivesBackItsBytes) {
  Load(GetParam().bytes);
  EXPECT_EQ(document_.Encoding(), GetParam().encoding);
  EXPECT_EQ(Save(), GetParam().bytes);
}

std::string EveryHighByte() {
  std::string bytes;
  for (int b = 0x80; b < 0x100; ++b) bytes += static_cast<char>(b);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RoundTripTest,
    ::testing::Values(
        // "Котельная", "Цех 2" and every byte above 0x7F, 0x98 included.
        RoundTrip{"Windows1251",
                  "4001;0;1;COM3;\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF;\r\n"
                  "4002;\xB9;2;5002;\xD6\xE5\xF5 2  ;\r\n"
                  "4003;0;1;COM4;" + EveryHighByte() + ";\r\n",
                  TableEncoding::kLegacy},
        RoundTrip{"Utf8", "4001;0;1;COM3;\xD0\x9A\xD0\xBE\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xB0\xD1\x8F;\r\n",
                  TableEncoding::kUtf8},
        RoundTrip{"Utf8WithByteOrderMark", "\xEF\xBB\xBF" "4001;0;2;5001;\xE2\x84\x96 1;\r\n", TableEncoding::kUtf8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentTest, AWindows1251TableShowsItsCyrillicText) {
  Load("4001;0;1;COM3;\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF \x98;\r\n");
  EXPECT_EQ(document_.Cell(5, 1), "Котельная \xC2\x98");
}

TEST_F(DocumentTest, AnEditedCellIsWrittenInTheTableEncodingAndTheOthersKeepTheirBytes) {
  const std::string untouched = "4002;0;2;5002;\xD6\xE5\xF5 \x98;\r\n";
  Load("4001;0;1;COM3;\xCA\xEE\xF2;\r\n" + untouched);
  document_.SetCell(5, 1, "Котельная №2");
  document_.SetCell(4, 1, "COM5");
  EXPECT_EQ(Save(), "4001;0;1;COM5;\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF \xB9" "2;\r\n" + untouched);
}

TEST_F(DocumentTest, RowsKeepTheirBytesWhenRowsMove) {
  Load("4001;0;1;COM3;\xE0;\r\n4002;0;1;COM4;\x98;\r\n4003;0;1;COM5;\xFF;\r\n");
  document_.RemoveRows(1, 1);
  document_.MoveRows(2, 1, 1);
  EXPECT_EQ(Save(), "4003;0;1;COM5;\xFF;\r\n4002;0;1;COM4;\x98;\r\n");
}

TEST_F(DocumentTest, TextWithoutAWindows1251ByteNamesItsCell) {
  Load("4001;0;1;COM3;\xCA\xEE\xF2;\r\n");
  document_.SetCell(5, 1, "Grüße");
  const auto composed = ComposeTable(document_, Windows1251());
  ASSERT_TRUE(std::holds_alternative<UnwritableCell>(composed));
  EXPECT_EQ(std::get<UnwritableCell>(composed).cell, (CellPos{5, 1}));
}

TEST_F(DocumentTest, ANewTableIsWrittenInUtf8) {
  SetRow(1, {"4001", "0", kSerial, "COM3", "Котельная"});
  EXPECT_EQ(Save(), "4001;0;1;COM3;\xD0\x9A\xD0\xBE\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xB0\xD1\x8F;\r\n");
}

}  // namespace
}  // namespace ostrel::test
