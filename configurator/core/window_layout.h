// The configurator window's layout, stated once for every front end: where
// the window opens, its size, the toolbar, the grid's rows and columns, where
// a picker lies over its cell and which columns are too narrow to show their
// text. Sizes are pixels at 96 DPI; a front end that draws in device pixels
// takes Scaled(dpi) of it. The position is where the window opens on the
// desktop and does not scale; PlaceWindow keeps the window on its monitor.
#pragma once

#include "grid_document.h"
#include "grid_view.h"

#include <array>

namespace ostrel::configurator {

struct LayoutPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const LayoutPoint&, const LayoutPoint&) = default;
};

struct LayoutSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const LayoutSize&, const LayoutSize&) = default;
};

struct LayoutRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

struct ToolBarLayout {
  int height = 0;
  // Every button has this size, whatever its picture; buttons sit side by
  // side from the toolbar's left edge.
  LayoutSize button;
  // The pictures are square.
  int picture = 0;
  friend bool operator==(const ToolBarLayout&, const ToolBarLayout&) = default;
};

struct GridLayout {
  // Every row's height, the header row's included, until the operator sizes one.
  int row_height = 0;
  int default_column_width = 0;
  // Columns 0 to 5. Column 2, the serial time-out, is all but hidden and
  // still loaded and saved.
  std::array<int, GridDocument::kColumnCount> column_widths{};
  // What a cell needs beside one character to show it in the cell editor:
  // the editor's inset from the cell and its own margins, both sides.
  int text_margins = 0;
  // The settings picker beside the port picker, wide enough for its closed
  // field's words and its button.
  int line_picker_width = 0;

  // Whether a column is wide enough to show one digit of its text (digit is
  // the width of "0" in the grid's font); keyboard movement passes over a
  // column that is not.
  bool ColumnLegible(int column_width, int digit) const { return column_width >= digit + text_margins; }

  friend bool operator==(const GridLayout&, const GridLayout&) = default;
};

struct WindowLayout {
  LayoutPoint position;
  // The outer size, frame included.
  LayoutSize outer_size;
  ToolBarLayout toolbar;
  GridLayout grid;

  // The same layout for a screen of dpi, every size rounded to the nearest
  // pixel as the system's scaling does; the position stays.
  WindowLayout Scaled(int dpi) const;

  friend bool operator==(const WindowLayout&, const WindowLayout&) = default;
};

inline constexpr WindowLayout kWindowLayout{
    .position = {139, 80},
    .outer_size = {1029, 611},
    .toolbar = {.height = 51, .button = {55, 49}, .picture = 32},
    .grid = {.row_height = 20,
             .default_column_width = 20,
             .column_widths = {20, 163, 2, 183, 198, 243},
             .text_margins = 6,
             .line_picker_width = 130},
};

// Where the window opens on the monitor whose work area (the screen less
// the taskbar) is work_area, in the same pixels as size: at position with
// size where that fits, so that a window that fits opens as stated; else
// shrunk to the work area and moved into it, as little as it takes, so
// that its frame, caption buttons and status bar are all on the screen.
LayoutRect PlaceWindow(LayoutPoint position, LayoutSize size, LayoutRect work_area);

// A size of at least 0 given at 96 DPI, at dpi, halves rounded up.
int ScaledPixels(int pixels, int dpi);

// Where a picker's closed field lies, given the rectangle of the cell under
// it in the same coordinates and the grid's layout at the screen's DPI. The
// kind and port pickers lie one pixel in from the cell's left and top, and
// one pixel past its right and bottom, over the grid lines after the cell;
// the settings picker lies right after the port picker, over the start of
// the next column, as high and grid.line_picker_width wide. Grid lines are
// one pixel at every DPI.
LayoutRect PickerField(PickerKind kind, LayoutRect cell, const GridLayout& grid);

}  // namespace ostrel::configurator
