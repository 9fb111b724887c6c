#include "table_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ostrel {
namespace {

struct SplitCase {
  std::string name;
  std::string text;
  std::vector<std::string> lines;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }


class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, SplitsAsTheReadersExpect) {
  EXPECT_EQ(SplitLines(GetParam().text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLinesTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"OneLineNoBreak", "a;b", {"a;b"}},
        SplitCase{"FinalBreakMakesNoEmptyLine", "a\r\n", {"a"}},
        SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        SplitCase{"LoneLf", "a\nb\n", {"a", "b"}},
        SplitCase{"LoneCr", "a\rb\r", {"a", "b"}},
        SplitCase{"MixedBreaks", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        SplitCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
        SplitCase{"EmptyLinesCount", "\r\n\r\nx", {"", "", "x"}},
        SplitCase{"OnlyBreak", "\r\n", {""}},
        SplitCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
        SplitCase{"TextEndsAtNul", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        SplitCase{"NulFirst", std::string("\0a\r\n", 4), {}},
        SplitCase{"HighBytesKept", "\xD1\xCE\xCC\r\n\xff", {"\xD1\xCE\xCC", "\xff"}}),
    [](const auto& info) { return info.param.name; });

struct IntCase {
  std::string name;
  std::string text;
  std::optional<std::int32_t> value;
};
void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }


class IntegerTextTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerTextTest, ConvertsOrFails) {
  EXPECT_EQ(ParseIntegerText(GetParam().text), GetParam().value);
  EXPECT_EQ(StrToIntDef(GetParam().text, -7), GetParam().value.value_or(-7));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerTextTest,
    ::testing::Values(
        IntCase{"Decimal", "4001", 4001}, IntCase{"Zero", "0", 0}, IntCase{"LeadingZeros", "007", 7},
        IntCase{"LeadingBlanks", "   42", 42}, IntCase{"Plus", "+5", 5}, IntCase{"Minus", "-5", -5},
        IntCase{"BlanksThenSign", "  -12", -12}, IntCase{"DollarHex", "$1F", 31}, IntCase{"xHex", "x1f", 31},
        IntCase{"XHex", "XfF", 255}, IntCase{"0xHex", "0x10", 16}, IntCase{"0XHex", "0X10", 16},
        IntCase{"NegativeHex", "-$10", -16}, IntCase{"Max", "2147483647", std::numeric_limits<std::int32_t>::max()},
        IntCase{"Min", "-2147483648", std::numeric_limits<std::int32_t>::min()},
        IntCase{"HexMax", "$7FFFFFFF", std::numeric_limits<std::int32_t>::max()},
        IntCase{"HexMin", "-$80000000", std::numeric_limits<std::int32_t>::min()},
        IntCase{"Empty", "", std::nullopt}, IntCase{"BlanksOnly", "   ", std::nullopt},
        IntCase{"LoneMinus", "-", std::nullopt}, IntCase{"LonePlus", "+", std::nullopt},
        IntCase{"TrailingBlank", "502 ", std::nullopt}, IntCase{"LeadingTab", "\t5", std::nullopt},
        IntCase{"TrailingLetter", "12a", std::nullopt}, IntCase{"BlankAfterSign", "- 5", std::nullopt},
        IntCase{"TwoSigns", "--5", std::nullopt}, IntCase{"Overflow", "2147483648", std::nullopt},
        IntCase{"Underflow", "-2147483649", std::nullopt}, IntCase{"HugeDecimal", "99999999999999999999", std::nullopt},
        IntCase{"HexOverflow", "$80000000", std::nullopt}, IntCase{"HexAllOnes", "$FFFFFFFF", std::nullopt},
        IntCase{"LoneDollar", "$", std::nullopt}, IntCase{"Lone0x", "0x", std::nullopt},
        IntCase{"LoneX", "x", std::nullopt}, IntCase{"HexDigitInDecimal", "1F", std::nullopt},
        IntCase{"BadHexDigit", "$1G", std::nullopt}, IntCase{"DoublePrefix", "0x$1", std::nullopt},
        IntCase{"DecimalPoint", "1.5", std::nullopt}, IntCase{"EmbeddedNulTail", std::string("1\0", 2), std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct FieldCase {
  std::string name;
  std::string line;
  std::int32_t n;
  std::string field;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }


class GetFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(GetFieldTest, ReadsTheField) { EXPECT_EQ(GetField(GetParam().line, GetParam().n), GetParam().field); }

INSTANTIATE_TEST_SUITE_P(
    Cases, GetFieldTest,
    ::testing::Values(
        FieldCase{"EmptyLineField1", "", 1, ""}, FieldCase{"EmptyLineField2", "", 2, "0"},
        FieldCase{"EmptyLineField5", "", 5, "0"}, FieldCase{"Full1", "4001;0;1;COM3;boiler room;", 1, "4001"},
        FieldCase{"Full4", "4001;0;1;COM3;boiler room;", 4, "COM3"},
        FieldCase{"Full5", "4001;0;1;COM3;boiler room;", 5, "boiler room"},
        FieldCase{"AfterLastSeparatorIsEmpty", "4001;0;1;COM3;boiler room;", 6, ""},
        FieldCase{"BeyondThatIsZero", "4001;0;1;COM3;boiler room;", 7, "0"},
        FieldCase{"NoTrailingSeparator4", "10;20;1;COM2", 4, "COM2"},
        FieldCase{"NoTrailingSeparator5", "10;20;1;COM2", 5, "0"},
        FieldCase{"EndsWithSeparatorAfter4", "10;20;1;COM2;", 5, ""},
        FieldCase{"BlanksDropped1", "   7;  8;", 1, "7"}, FieldCase{"BlanksDropped2", "   7;  8;", 2, "8"},
        FieldCase{"BlanksDropped3", "   7;  8;", 3, ""}, FieldCase{"BlanksDropped4", "   7;  8;", 4, "0"},
        FieldCase{"TrailingBlanksKept", "1;0;1;COM3  ;x;", 4, "COM3  "},
        FieldCase{"TabStays", "\t5;", 1, "\t5"}, FieldCase{"EmptyBetween", "1;;3;", 2, ""},
        FieldCase{"ZeroActsAsOne", "a;b", 0, "a"}, FieldCase{"NegativeActsAsOne", "a;b", -5, "a"},
        FieldCase{"MinActsAsOne", "a;b", std::numeric_limits<std::int32_t>::min(), "a"},
        FieldCase{"HugeN", "a;b", std::numeric_limits<std::int32_t>::max(), "0"},
        FieldCase{"BlanksOnlyFieldBecomesEmpty", "1;   ;3", 2, ""},
        FieldCase{"SeparatorInCommentShifts", "1;0;2;5002;a;b;", 5, "a"},
        FieldCase{"Cp1251Kept", "1;0;2;5;\xCA\xEE\xEC;", 5, "\xCA\xEE\xEC"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadWholeFile, ReturnsBytesUnchanged) {
  const auto dir = std::filesystem::temp_directory_path() / ("ostrel_read_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  const std::string bytes("a\r\n\xff\x00z", 6);
  std::ofstream(dir / "f", std::ios::binary) << bytes;
  EXPECT_EQ(ReadWholeFile(dir / "f"), bytes);
  std::filesystem::remove_all(dir);
}

TEST(ReadWholeFile, DirectoryOrMissingFileThrows) {
  const auto dir = std::filesystem::temp_directory_path();
  EXPECT_THROW(ReadWholeFile(dir), std::system_error);
  EXPECT_THROW(ReadWholeFile(dir / "no such file here"), std::system_error);
}

// What may lie where the table should be. Each is refused at once: nothing
// waits for a writer, and nothing is read past the limit.
struct UnreadableCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  std::error_code reason;
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableTableTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableTableTest, IsRefusedAtOnceWithItsReason) {
  const test::TempDir dir;
  const auto file = dir / "cnf_port.cfg";
  GetParam().make(file);
  auto read = std::async(std::launch::async, [&file]() -> std::error_code {
    try {
      ReadWholeFile(file);
    } catch (const std::system_error& e) {
      return e.code();
    }
    return {};
  });
  if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // A reader that waits on a FIFO gets its end of file from a writer.
    ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
    ADD_FAILURE() << "the read waited";
  }
  EXPECT_EQ(read.get(), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableTableTest,
    ::testing::Values(
        UnreadableCase{"Fifo", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
                       make_error_code(TableFileError::kNotRegularFile)},
        UnreadableCase{"LinkToAnEndlessDevice", [](const auto& f) { std::filesystem::create_symlink("/dev/zero", f); },
                       make_error_code(TableFileError::kNotRegularFile)},
        UnreadableCase{"Directory", [](const auto& f) { std::filesystem::create_directory(f); },
                       std::error_code(EISDIR, std::generic_category())},
        UnreadableCase{"OneByteOverTheLimit",
                       [](const auto& f) { test::WriteFile(f, std::string(kMaxTableBytes + 1, ';')); },
                       make_error_code(TableFileError::kTooLarge)},
        UnreadableCase{"Missing", [](const auto&) {}, std::error_code(ENOENT, std::generic_category())}),
    [](const auto& info) { return info.param.name; });

TEST(ReadWholeFile, ReadsATableOfTheLargestSize) {
  const test::TempDir dir;
  std::string bytes(kMaxTableBytes, 'x');
  bytes.back() = 'y';
  test::WriteFile(dir / "cnf_port.cfg", bytes);
  EXPECT_EQ(ReadWholeFile(dir / "cnf_port.cfg"), bytes);
}

TEST(ReadWholeFile, TheReasonNamesTheFile) {
  const test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "cnf_port.cfg").c_str(), 0600), 0);
  try {
    ReadWholeFile(dir / "cnf_port.cfg");
    FAIL() << "read a FIFO";
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read " + (dir / "cnf_port.cfg").string() + ": not a regular file");
  }
}

TEST(TablePath, IsBesideTheExecutableNotTheWorkingDirectory) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  const auto path = TablePath();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(path.filename(), "cnf_port.cfg");
  EXPECT_EQ(path.parent_path(), std::filesystem::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace ostrel
