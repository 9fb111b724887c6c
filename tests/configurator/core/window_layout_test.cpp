/*
 * Checks the window's geometry as plain arithmetic, with no window opened. Tests for other screens
 * first scale the 96-DPI layout with Scaled, then hand its parts to ColumnLegible, PlaceWindow or
 * PickerField and compare the result with literal pixels. The tests share nothing but the constant
 * layout, so their order does not matter. The expected numbers are worked out by hand, so a change
 * to a base size means working them out again at 120 and 144 DPI.
 */
#include "window_layout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::test {

using namespace configurator;

namespace {

struct LegibleCase {
  const char* name;
  int dpi;
  int column_width;
  // The width of "0" in the grid's font at that DPI.
  int digit;
  bool legible;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace; a
// failure then prints the case's name instead of its raw bytes.
void PrintTo(const LegibleCase& c, std::ostream* os) { *os << c.name; }

class NarrowColumnTest : public ::testing::TestWithParam<LegibleCase> {};

TEST_P(NarrowColumnTest, AColumnIsLegibleWhenItShowsOneDigitBesideTheEditorsMargins) {
  const LegibleCase& c = GetParam();
  // The grid is scaled first, so the margins are those of the case's DPI, while the digit's width
  // is given already scaled.
  EXPECT_EQ(kWindowLayout.Scaled(c.dpi).grid.ColumnLegible(c.column_width, c.digit), c.legible);
}

// The pairs sit on both sides of the limit. At 120 DPI the margins of 6 become 7.5 and round to 8,
// so with a digit of 7 a column of 15 is legible and one of 14 is not.
INSTANTIATE_TEST_SUITE_P(
    Widths, NarrowColumnTest,
    ::testing::Values(LegibleCase{"HiddenTimeoutColumn", 96, 2, 6, false},
                      LegibleCase{"ColumnDraggedShut", 96, 0, 6, false},
                      LegibleCase{"OnePixelShortOfDigitAndMargins", 96, 11, 6, false},
                      LegibleCase{"DigitAndMarginsExactly", 96, 12, 6, true},
                      LegibleCase{"PortColumn", 96, 163, 6, true},
                      // The margins scale with the screen, as the digit does.
                      LegibleCase{"At150PercentOnePixelShort", 144, 17, 9, false},
                      LegibleCase{"At150PercentExactly", 144, 18, 9, true},
                      LegibleCase{"At125PercentMarginsRoundUp", 120, 14, 7, false},
                      LegibleCase{"At125PercentExactly", 120, 15, 7, true},
                      LegibleCase{"TimeoutColumnAt200Percent", 192, 4, 12, false}),
    [](const ::testing::TestParamInfo<LegibleCase>& info) { return std::string(info.param.name); });

TEST(WindowLayoutTest, At96DpiTheLayoutIsAsStated) { EXPECT_EQ(kWindowLayout.Scaled(96), kWindowLayout); }

// Sizes round to the nearest pixel, halves up, as the system's own scaling
// of a 96-DPI size does; the position stays where the window opens.
TEST(WindowLayoutTest, At125PercentSizesRoundToTheNearestPixel) {
  // The factor is 1.25: a button's 55 by 49 becomes 68.75 by 61.25, so 69 by 61, and the narrow
  // column's 2 becomes 2.5, so 3.
  const WindowLayout expected{
      .position = {139, 80},
      .outer_size = {1286, 764},
      .toolbar = {.height = 64, .button = {69, 61}, .picture = 40},
      .grid = {.row_height = 25,
               .default_column_width = 25,
               .column_widths = {25, 204, 3, 229, 248, 304},
               .text_margins = 8,
               .line_picker_width = 163},
  };
  EXPECT_EQ(kWindowLayout.Scaled(120), expected);
}

TEST(WindowLayoutTest, At150PercentHalfPixelsRoundUp) {
  // At a factor of 1.5 each odd size ends in a half: 611 gives 916.5 and must become 917. Rounding
  // halves to the even number would give 916 and fail.
  const WindowLayout expected{
      .position = {139, 80},
      .outer_size = {1544, 917},
      .toolbar = {.height = 77, .button = {83, 74}, .picture = 48},
      .grid = {.row_height = 30,
               .default_column_width = 30,
               .column_widths = {30, 245, 3, 275, 297, 365},
               .text_margins = 9,
               .line_picker_width = 195},
  };
  EXPECT_EQ(kWindowLayout.Scaled(144), expected);
}

// Screens as operators have them, and the window's outer size at their DPI.
struct PlacementCase {
  const char* name;
  int dpi;
  // Left, top, width and height; left is negative on a monitor to the left of the primary one.
  LayoutRect work_area;
  LayoutRect window;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, TheWindowOpensAsStatedWhereItFitsAndOnTheScreenWhereItDoesNot) {
  const PlacementCase& c = GetParam();
  const WindowLayout layout = kWindowLayout.Scaled(c.dpi);
  const LayoutRect placed = PlaceWindow(layout.position, layout.outer_size, c.work_area);
  EXPECT_EQ(placed, c.window);
  // Wholly on the work area, whatever the screen.
  EXPECT_GE(placed.left, c.work_area.left);
  EXPECT_GE(placed.top, c.work_area.top);
  EXPECT_LE(placed.left + placed.width, c.work_area.left + c.work_area.width);
  EXPECT_LE(placed.top + placed.height, c.work_area.top + c.work_area.height);
}

// On 1366 by 728 at 120 DPI the window of 1286 by 764 moves left to 1366 - 1286 = 80 and is cut to
// a height of 728 at top 0. On the monitor left of the primary one, the right edge at 0 gives 0 -
// 1029 = -1029.
INSTANTIATE_TEST_SUITE_P(
    Screens, PlacementTest,
    ::testing::Values(
        PlacementCase{"FullHdAt96", 96, {0, 0, 1920, 1040}, {139, 80, 1029, 611}},
        PlacementCase{"Laptop1280x800At96", 96, {0, 0, 1280, 770}, {139, 80, 1029, 611}},
        PlacementCase{"Laptop1280x800At144", 144, {0, 0, 1280, 770}, {0, 0, 1280, 770}},
        PlacementCase{"Laptop1366x768At120", 120, {0, 0, 1366, 728}, {80, 0, 1286, 728}},
        PlacementCase{"FullHdAt144", 144, {0, 0, 1920, 1040}, {139, 80, 1544, 917}},
        PlacementCase{"FullHdAt192", 192, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},
        PlacementCase{"Old1024x768At96MovesLeftOnly", 96, {0, 0, 1024, 738}, {0, 80, 1024, 611}},
        PlacementCase{"ShortScreenMovesUpOnly", 96, {0, 0, 1280, 660}, {139, 49, 1029, 611}},
        PlacementCase{"TaskbarAtTheTop", 144, {0, 40, 1280, 760}, {0, 40, 1280, 760}},
        PlacementCase{"TaskbarOnTheLeft", 96, {200, 0, 1080, 800}, {200, 80, 1029, 611}},
        PlacementCase{"MonitorLeftOfThePrimary", 96, {-1280, 0, 1280, 1024}, {-1029, 80, 1029, 611}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(WindowLayoutTest, APickerCoversItsCellAndTheLinesAfterIt) {
  for (PickerKind kind : {PickerKind::kKind, PickerKind::kPort}) {
    // The field starts one pixel right of and below the cell and is one pixel wider and higher, so
    // 183 by 20 gives 184 by 21.
    EXPECT_EQ(PickerField(kind, {207, 92, 183, 20}, kWindowLayout.grid), (LayoutRect{208, 93, 184, 21}));
    // A column dragged shut still gets a field that can be seen.
    EXPECT_EQ(PickerField(kind, {207, 92, 0, 20}, kWindowLayout.grid), (LayoutRect{208, 93, 1, 21}));
  }
}

// The settings picker starts where the port picker ends, over the next
// column, as high as the port picker; only its width scales.
TEST(WindowLayoutTest, TheSettingsPickerLiesRightAfterThePortPicker) {
  const LayoutRect cell{393, 113, 198, 20};
  const LayoutRect port = PickerField(PickerKind::kPort, cell, kWindowLayout.grid);
  const LayoutRect line = PickerField(PickerKind::kLine, cell, kWindowLayout.grid);
  EXPECT_EQ(line, (LayoutRect{port.left + port.width, port.top, 130, port.height}));
  EXPECT_EQ(line, (LayoutRect{593, 114, 130, 21}));
  const GridLayout at_150 = kWindowLayout.Scaled(144).grid;
  // The port picker over this cell would start at 591 and be 298 wide, so the settings start at
  // 889. The one-pixel offsets do not grow with the DPI.
  EXPECT_EQ(PickerField(PickerKind::kLine, {590, 170, 297, 30}, at_150), (LayoutRect{889, 171, 195, 31}));
}

}  // namespace

}  // namespace ostrel::test
