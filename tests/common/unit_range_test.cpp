/*
 * Checks the text form of a range of unit ids, which may be renumbered to other ids on the line. A
 * table runs each text through the parser, and each range that parses through the printer and back
 * again. A last test covers the questions asked of a finished range: the line id of a unit,
 * membership and overlap.
 */
#include "unit_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace ostrel {
namespace {

struct RangeCase {
  std::string name;
  std::string text;
  // Empty for a text that must be refused.
  std::optional<UnitRange> range;
  std::string printed;  // of a range that parses
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class UnitRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(UnitRangeTest, ParsesAndPrintsBack) {
  const RangeCase& c = GetParam();
  const auto range = ParseUnitRange(c.text);
  EXPECT_EQ(range, c.range);
  // A refused text leaves nothing to print; going on would dereference an empty optional.
  if (!range) return;
  // The printed form may be shorter than the text: "5-10:5" renumbers to the same ids and prints
  // as "5-10".
  EXPECT_EQ(PrintUnitRange(*range), c.printed);
  // Whatever the printer leaves out, the parser has to restore, or a range would change when saved
  // and read again.
  EXPECT_EQ(ParseUnitRange(PrintUnitRange(*range)), range);
}

// The last line id is checked as well as the first: "1-20:240" would end at 240 + 19 = 259 and is
// refused, while "200-255:1" ends at 1 + 55 = 56 and passes. So ids above 247 are accepted only
// when renumbered low enough.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnitRangeTest,
    ::testing::Values(
        RangeCase{"ARange", "1-20", UnitRange{1, 20, 1}, "1-20"},
        RangeCase{"Renumbered", "101-120:1", UnitRange{101, 120, 1}, "101-120:1"},
        RangeCase{"TheIdSomeMastersAlwaysAsk", "255:1", UnitRange{255, 255, 1}, "255:1"},
        RangeCase{"OneId", "7", UnitRange{7, 7, 7}, "7"},
        RangeCase{"RenumberedToItself", "5-10:5", UnitRange{5, 10, 5}, "5-10"},
        RangeCase{"EveryLineId", "1-247", UnitRange{1, 247, 1}, "1-247"},
        RangeCase{"UpToTheLastId", "200-255:1", UnitRange{200, 255, 1}, "200-255:1"},
        // Line ids stop at 247.
        RangeCase{"PastTheLastLineId", "240-250", std::nullopt, ""},
        RangeCase{"ALoneIdPastTheLineIds", "255", std::nullopt, ""},
        RangeCase{"RenumberedPastTheLastLineId", "1-20:240", std::nullopt, ""},
        RangeCase{"RenumberedTo248", "1:248", std::nullopt, ""}, RangeCase{"TheBroadcastId", "0-5", std::nullopt, ""},
        RangeCase{"PastAByte", "1-256", std::nullopt, ""}, RangeCase{"Backwards", "20-10", std::nullopt, ""},
        RangeCase{"Empty", "", std::nullopt, ""}, RangeCase{"NoFirst", "-5", std::nullopt, ""},
        RangeCase{"NoLast", "5-", std::nullopt, ""}, RangeCase{"NoLineId", "1-5:", std::nullopt, ""},
        RangeCase{"LineIdZero", "1-5:0", std::nullopt, ""}, RangeCase{"TwoLineIds", "1-5:2:3", std::nullopt, ""},
        RangeCase{"ASign", "+1-5", std::nullopt, ""}, RangeCase{"LeadingZeros", "0001-5", std::nullopt, ""},
        RangeCase{"ABlank", "1 -5", std::nullopt, ""}),
    [](const auto& info) { return info.param.name; });

TEST(UnitRangeTest, RenumbersWithinTheRange) {
  const UnitRange range{101, 120, 1};
  EXPECT_EQ(range.LineUnit(101), 1);
  // 1 + (120 - 101) = 20.
  EXPECT_EQ(range.LineUnit(120), 20);
  EXPECT_TRUE(range.Holds(110));
  EXPECT_FALSE(range.Holds(100));
  EXPECT_FALSE(range.Holds(121));
  // Both ends are inclusive, so sharing 120 alone is an overlap. Only the ids before renumbering
  // count: {121, 130, 1} lands on line ids that the first range uses too, yet does not overlap it.
  EXPECT_TRUE(range.Overlaps({120, 130, 1}));
  EXPECT_FALSE(range.Overlaps({121, 130, 1}));
}

}  // namespace
}  // namespace ostrel
