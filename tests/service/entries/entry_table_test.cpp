/*
 * Checks how table text becomes entries, both from a file through LoadConfig and line by line
 * through ParseEntry. The fixture gives each test a directory of its own and one table_ that lasts
 * the whole test, so a second load shows whether anything of the first survives. Entries are
 * numbered from 1 in file order, and the port lookups return those numbers. The ParseEntry cases
 * need no file and compare the result field by field.
 */
#include "entries/entry_table.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

class LoadConfigTest : public ::testing::Test {
 protected:
  // The directory carries the test's name, so tests of this fixture running side by side do not
  // share files. It is removed first because a run that was cut short may have left its contents
  // behind.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_entries_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Binary mode keeps "\r\n" as the two bytes given on every platform. The temporary stream is
  // closed at the end of its statement, so the file is complete before its path is returned. A
  // second call replaces the contents of the same file.
  std::filesystem::path Write(const std::string& bytes) {
    const auto file = dir_ / "cnf_port.cfg";
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  std::filesystem::path dir_;
  EntryTable table_;
};

TEST_F(LoadConfigTest, MissingFileGivesFalseAndAnEmptyTable) {
  // A table is loaded first, so that the empty result below shows the failed load cleared it.
  Write("1;0;2;2;;\r\n");
  ASSERT_TRUE(LoadConfig(table_, dir_ / "cnf_port.cfg"));
  EXPECT_FALSE(LoadConfig(table_, dir_ / "absent.cfg"));
  EXPECT_EQ(table_.EntryCount(), 0);
  EXPECT_TRUE(table_.EntriesWithIncomingPort(1).empty());
}

TEST_F(LoadConfigTest, UnreadableFileThrows) {
  // A directory under the file's name exists but cannot be read as a table, which separates this
  // error from the missing file that merely gives false.
  std::filesystem::create_directory(dir_ / "cnf_port.cfg");
  EXPECT_THROW(LoadConfig(table_, dir_ / "cnf_port.cfg"), std::system_error);
}

TEST_F(LoadConfigTest, EveryLineIsAnEntryInFileOrder) {
  ASSERT_TRUE(LoadConfig(table_, Write("4001;0;1;COM3;boiler room;\r\n\r\n4002;7;2;5002;;\r\n")));
  ASSERT_EQ(table_.EntryCount(), 3);
  EXPECT_EQ(table_[1].IncomingPort, 4001);
  EXPECT_EQ(table_[1].Kind, ekComPort);
  EXPECT_EQ(table_[1].ComPortName, "COM3");
  EXPECT_EQ(table_[1].Comment, "boiler room");
  // The blank line keeps its place as entry 2, with port 0 and the comment "0". Skipping it would
  // shift the number of the entry after it. The line break that ends the file adds no fourth
  // entry.
  EXPECT_EQ(table_[2].IncomingPort, 0);
  EXPECT_EQ(table_[2].Comment, "0");
  EXPECT_EQ(table_[3].ComTimeout, 7);
  EXPECT_EQ(table_[3].TcpPort, 5002);
  EXPECT_EQ(table_[3].Comment, "");
}

TEST_F(LoadConfigTest, ReloadReplacesThePreviousTable) {
  LoadConfig(table_, Write("1;0;2;2;\r\n2;0;2;3;\r\n"));
  LoadConfig(table_, Write("9;0;2;8;\r\n"));
  ASSERT_EQ(table_.EntryCount(), 1);
  EXPECT_TRUE(table_.EntriesWithIncomingPort(1).empty());
  EXPECT_EQ(table_.EntriesWithIncomingPort(9).size(), 1u);
}

TEST_F(LoadConfigTest, ThousandLinesGrowTheTable) {
  std::string text;
  // Line i gets ports 10000+i and 20000+i, so a port tells its entry number: 10401 must be found
  // at entry 401.
  for (int i = 1; i <= 1000; ++i) text += std::to_string(10000 + i) + ";0;2;" + std::to_string(20000 + i) + ";;\r\n";
  ASSERT_TRUE(LoadConfig(table_, Write(text)));
  ASSERT_EQ(table_.EntryCount(), 1000);
  EXPECT_EQ(table_[1000].IncomingPort, 11000);
  EXPECT_EQ(table_[1000].TcpPort, 21000);
  EXPECT_EQ(std::vector<std::int32_t>(table_.EntriesWithIncomingPort(10401).begin(),
                                      table_.EntriesWithIncomingPort(10401).end()),
            std::vector<std::int32_t>{401});
}

TEST_F(LoadConfigTest, PortIndexKeepsAscendingEntryOrder) {
  LoadConfig(table_, Write("4001;0;1;COM3;\r\n4001;0;2;5001;\r\n5001;0;2;4001;\r\n4001;0;0;5001;\r\n7;0;3;5001;\r\n"));
  const auto incoming = table_.EntriesWithIncomingPort(4001);
  EXPECT_EQ(std::vector<std::int32_t>(incoming.begin(), incoming.end()), (std::vector<std::int32_t>{1, 2, 4}));
  // Only TCP entries are reached from the server side.
  const auto server = table_.TcpEntriesWithTcpPort(5001);
  EXPECT_EQ(std::vector<std::int32_t>(server.begin(), server.end()), (std::vector<std::int32_t>{2}));
  EXPECT_TRUE(table_.TcpEntriesWithTcpPort(4002).empty());
}

struct EntryCase {
  std::string name;
  std::string line;
  // Filled by position, in an order unlike the line's: comment, serial name, incoming port, TCP
  // port, timeout, kind. "4001;250;2;5;" is therefore {"", "", 4001, 5, 250, 2}.
  TSootv expected;
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }


class ParseEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ParseEntryTest, FillsTheEntry) {
  const TSootv e = ParseEntry(GetParam().line);
  const TSootv& x = GetParam().expected;
  EXPECT_EQ(e.IncomingPort, x.IncomingPort);
  EXPECT_EQ(e.ComTimeout, x.ComTimeout);
  EXPECT_EQ(e.Kind, x.Kind);
  EXPECT_EQ(e.TcpPort, x.TcpPort);
  EXPECT_EQ(e.ComPortName, x.ComPortName);
  EXPECT_EQ(e.Comment, x.Comment);
}

// Numbers may be hexadecimal: $FA1 is 4001 and 0x1388 is 5000. Text that is no number gives 0, as
// with "40o1" or the kind "1 ", whose trailing blank also keeps COM3 from being read as a name.
// Range is not checked here, so 70000 and -1 pass through. A comment field that is absent reads
// "0", while one that is present but empty reads "".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseEntryTest,
    ::testing::Values(
        EntryCase{"EmptyLine", "", {"0", "", 0, 0, 0, 0}},
        EntryCase{"Serial", "4001;0;1;COM3;boiler room;", {"boiler room", "COM3", 4001, 0, 0, 1}},
        EntryCase{"Tcp", "4002;0;2;5002;;", {"", "", 4002, 5002, 0, 2}},
        EntryCase{"KindWithTrailingBlankIsZero", "4001;0;1 ;COM3;", {"", "", 4001, 0, 0, 0}},
        EntryCase{"KindThreeReadsTcpPort", "4001;0;3;77;x", {"x", "", 4001, 77, 0, 3}},
        EntryCase{"KindMinusOneReadsTcpPort", "4001;0;-1;78;", {"", "", 4001, 78, 0, -1}},
        EntryCase{"SerialNameNotTrimmed", "4001;0;1;COM3  ;", {"", "COM3  ", 4001, 0, 0, 1}},
        EntryCase{"HexPort", "$FA1;0;2;0x1388;", {"", "", 4001, 5000, 0, 2}},
        EntryCase{"BadPortIsZero", "40o1;x;2;5002;", {"", "", 0, 5002, 0, 2}},
        EntryCase{"OutOfRangePortKept", "70000;0;2;-1;", {"", "", 70000, -1, 0, 2}},
        EntryCase{"MissingComment", "4001;0;1;COM3", {"0", "COM3", 4001, 0, 0, 1}},
        EntryCase{"Timeout", "4001;250;2;5;", {"", "", 4001, 5, 250, 2}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel
