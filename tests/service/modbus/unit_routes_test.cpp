/*
 * Claims unit id ranges in a fresh UnitRoutes table, one entry at a time in index order, and only
 * then looks ids up. The lookups therefore see the effect of every claim in the case, refused ones
 * included.
 */
#include "modbus/unit_routes.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::modbus {
namespace {

struct ClaimCase {
  std::string name;
  std::vector<UnitRange> ranges;                   // of entries 0, 1, ...
  // Needs one element per range, since the test reads both with the same index. nullopt means the
  // claim succeeds.
  std::vector<std::optional<std::size_t>> refused;  // by whom, per entry
  // A route is the entry index and the id on its line: in {101, 120, 1}, id 120 becomes 120 - 101
  // + 1 = 20, so Route{1, 20}.
  std::vector<std::pair<std::uint8_t, std::optional<UnitRoutes::Route>>> finds;
};
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

class UnitRoutesTest : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(UnitRoutesTest, RoutesEachIdToOneEntryAndItsLineId) {
  const ClaimCase& c = GetParam();
  UnitRoutes routes;
  for (std::size_t i = 0; i < c.ranges.size(); ++i) EXPECT_EQ(routes.Claim(i, c.ranges[i]), c.refused[i]) << i;
  for (const auto& [unit, route] : c.finds) EXPECT_EQ(routes.Find(unit), route) << int(unit);
}

using Route = UnitRoutes::Route;

// In the overlap case 15 to 30 meets entry 0 at 15, so the whole range is refused and 21 stays
// free for entry 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitRoutesTest,
    ::testing::Values(
        // Three lines, each with a unit 1.
        ClaimCase{"ThreeLinesRenumbered",
                  {{1, 20, 1}, {101, 120, 1}, {201, 220, 1}},
                  {std::nullopt, std::nullopt, std::nullopt},
                  {{1, Route{0, 1}}, {20, Route{0, 20}}, {101, Route{1, 1}}, {120, Route{1, 20}},
                   {201, Route{2, 1}}, {21, std::nullopt}, {100, std::nullopt}, {0, std::nullopt}}},
        ClaimCase{"AnOverlapIsRefusedAndChangesNothing",
                  {{1, 20, 1}, {15, 30, 15}, {21, 30, 21}},
                  {std::nullopt, std::size_t{0}, std::nullopt},
                  {{15, Route{0, 15}}, {21, Route{2, 21}}, {30, Route{2, 30}}}},
        ClaimCase{"TheIdSomeMastersAlwaysAsk", {{255, 255, 1}}, {std::nullopt}, {{255, Route{0, 1}}, {1, std::nullopt}}},
        ClaimCase{"OneEntryTwiceOverlapsItself", {{1, 5, 1}, {5, 5, 5}}, {std::nullopt, std::size_t{0}}, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::modbus
