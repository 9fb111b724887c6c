// What a field may hold, and the guard of the numeric columns.
#include "field_text.h"

#include <gtest/gtest.h>

#include <string>
#include <ostream>

namespace ostrel::test {

using namespace configurator;

namespace {

// Runs tables of named cases through two rules for the text of a field: whether an edit of a
// numeric cell may stand, judged from the text before and after it, and which character, if any, a
// text may not hold. Each row becomes a test of its own, named by the row's first member, so a new
// case is one more row with a name unique in its table.
struct GuardCase {
  const char* name;
  std::string before;
  std::string after;
  bool allowed;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GuardCase; a failure then shows the case's name in place of a dump of bytes.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class NumericGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(NumericGuardTest, AllowsNumbersEmptyTextAndRemovals) {
  EXPECT_EQ(NumericEditAllowed(GetParam().before, GetParam().after), GetParam().allowed);
}

// The old text counts as well as the new. "12" to "12a" is refused because the result is no
// number, while "abc" to "ab" passes because it only takes characters away, so text that never was
// a number can still be deleted. Being shorter is not enough: "abc" to "x" is refused, as "x" was
// not in the old text. The largest number is 2147483647, one more is refused, and a blank may lead
// a number but not follow it.
INSTANTIATE_TEST_SUITE_P(
    Edits, NumericGuardTest,
    ::testing::Values(GuardCase{"Digit", "12", "123", true}, GuardCase{"LetterAfterDigits", "12", "12a", false},
                      GuardCase{"LetterOverASelectedNumber", "4002", "a", false},
                      GuardCase{"LetterAfterAMinus", "-5", "-a5", false},
                      GuardCase{"LetterInTheMiddle", "12", "1a2", false},
                      GuardCase{"BlankAfterADigit", "7", "7 ", false},
                      GuardCase{"LeadingBlank", "7", " 7", true},
                      GuardCase{"LoneMinus", "", "-", false}, GuardCase{"MinusBeforeADigit", "5", "-5", true},
                      GuardCase{"EmptiedCell", "4002", "", true}, GuardCase{"Hexadecimal", "$1", "$1F", true},
                      GuardCase{"HexPrefixAlone", "0", "0x", false},
                      GuardCase{"TooBigForThirtyTwoBits", "214748364", "2147483648", false},
                      GuardCase{"LargestNumber", "214748364", "2147483647", true},
                      GuardCase{"TheOldFallbackValueIsANumber", "-12345678", "-123456789", true},
                      GuardCase{"CyrillicLetter", "1", "1Ж", false},
                      GuardCase{"BackspaceInTextThatWasNoNumber", "abc", "ab", true},
                      GuardCase{"CutOutOfCyrillicText", "Порт 1", "Пор 1", true},
                      GuardCase{"ReplacingInTextThatWasNoNumber", "abc", "abx", false},
                      GuardCase{"PastingAShorterNonNumber", "abc", "x", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::string text;
  std::optional<char> refused;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedCharacterTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedCharacterTest, FindsWhatWouldSplitAFieldOrLine) {
  EXPECT_EQ(RefusedCharacter(GetParam().text), GetParam().refused);
}

// Nul gives its length, 3, because a string built from the bare literal would end at the "\0" and
// hold only "a". In "a\n;" both the line feed and the semicolon are refused characters; the
// expected '\n' fixes that the first by position is reported.
INSTANTIATE_TEST_SUITE_P(Texts, RefusedCharacterTest,
                         ::testing::Values(RefusalCase{"PlainText", "boiler room 2", std::nullopt},
                                           RefusalCase{"TabIsText", "a\tb", std::nullopt},
                                           RefusalCase{"Cyrillic", "Котельная", std::nullopt},
                                           RefusalCase{"Semicolon", "a;b", ';'},
                                           RefusalCase{"LineFeed", "a\nb", '\n'},
                                           RefusalCase{"CarriageReturn", "a\rb", '\r'},
                                           RefusalCase{"Nul", std::string("a\0b", 3), '\0'},
                                           RefusalCase{"TheFirstCounts", "a\n;", '\n'}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace ostrel::test
