/*
 * Checks the helpers that turn JSON answers into text to show. Strings pass through Printable,
 * which drops control characters, while whole JSON values go through PrintableJson, which escapes
 * them so that nothing is lost. Field, Count and Text read single members and give a placeholder
 * for what does not fit, and OtherTableNote compares the paths of two table files. The tests share
 * no state.
 */
#include "control/answer_text.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::control {
namespace {

struct PrintableCase {
  const char* name;
  std::string text;
  std::string printed;
};
void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class PrintableTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTest, LeavesNoControlCharacter) { EXPECT_EQ(Printable(GetParam().text), GetParam().printed); }

// A hex escape swallows all hex digits that follow, so \x7f is split from the b after it, and \x9b
// from 31mb. C2 9B is one C1 control in UTF-8 and goes as a pair, while C2 A0 lies just past that
// range and stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTest,
    ::testing::Values(PrintableCase{"Plain", "COM3 at 19200E81", "COM3 at 19200E81"},
                      PrintableCase{"Cyrillic", "Щит 1 «насосная»", "Щит 1 «насосная»"},
                      PrintableCase{"Escape", "a\x1b[2Jb", "a[2Jb"},
                      PrintableCase{"TitleAndBell", "\x1b]0;x\x07y", "]0;xy"},
                      PrintableCase{"LineBreaks", "a\r\nb", "ab"},
                      PrintableCase{"TabBecomesABlank", "a\tb", "a b"},
                      PrintableCase{"Delete", "a\x7f" "b", "ab"},
                      PrintableCase{"C1Csi", "a\xc2\x9b" "31mb", "a31mb"},
                      PrintableCase{"LatinAfterC1", "\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},
                      PrintableCase{"NotUtf8Stays", "\xcf\xee\xf0\xf2", "\xcf\xee\xf0\xf2"},
                      PrintableCase{"LoneLeadAtTheEnd", "a\xc2", "a\xc2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrintableJson, EscapesWhatJsonLeavesRawAndLosesNothing) {
  const nlohmann::json value = {{"text", "a\x1b\x7f\xc2\x9b\xc2\xa0z"}, {"n", 3}};
  const std::string printed = PrintableJson(value);
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\x7f'), std::string::npos) << printed;
  EXPECT_EQ(printed.find("\xc2\x9b"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\xc2\xa0"), std::string::npos) << printed;
  // The round trip through parse proves that the characters were escaped, not dropped as Printable
  // would drop them.
  EXPECT_EQ(nlohmann::json::parse(printed), value);
}

TEST(AnswerFields, ReadLeniently) {
  const nlohmann::json entry = {{"port", 4001}, {"line", 5}, {"negative", -1}, {"text", "a\x1b"}};
  EXPECT_EQ(Count(Field(entry, "port")), "4001");
  // A negative number is no count: -1 gives the placeholder, not a wrapped value.
  EXPECT_EQ(Count(Field(entry, "negative")), "?");
  EXPECT_EQ(Text(Field(entry, "line")), "?");
  EXPECT_EQ(Text(Field(entry, "text")), "a");
  EXPECT_EQ(Text(Field(entry, "missing"), ""), "");
  EXPECT_TRUE(Field(nlohmann::json(7), "port").is_null());
}

TEST(OtherTableNote, SaysSoOnlyOfAnotherTable) {
  const test::TempDir dir, other;
  test::WriteFile(dir / "cnf_port.cfg", "");
  const auto own = dir / "cnf_port.cfg";
  EXPECT_EQ(OtherTableNote(own.string(), own), "");
  // The inserted dot makes the strings differ, yet both name one file.
  EXPECT_EQ(OtherTableNote((dir.Path() / "." / "cnf_port.cfg").string(), own), "");
  // A table that is not there is still the one of its name.
  EXPECT_EQ(OtherTableNote((other / "cnf_port.cfg").string(), other / "cnf_port.cfg"), "");
  EXPECT_EQ(OtherTableNote((other / "cnf_port.cfg").string(), own),
            "This is the service of the table " + (other / "cnf_port.cfg").string() + ", not of " + own.string() +
                " beside this program\n");
  EXPECT_EQ(OtherTableNote(nlohmann::json(5), own), "");
  EXPECT_EQ(OtherTableNote(nullptr, own), "");
}

}  // namespace
}  // namespace ostrel::control
