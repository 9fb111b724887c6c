#include "window_layout.h"

#include <algorithm>

namespace ostrel::configurator {

int ScaledPixels(int pixels, int dpi) { return (pixels * dpi + 48) / 96; }

LayoutRect PlaceWindow(LayoutPoint position, LayoutSize size, LayoutRect work_area) {
  const int width = std::clamp(size.width, 0, std::max(work_area.width, 0));
  const int height = std::clamp(size.height, 0, std::max(work_area.height, 0));
  const int left = std::clamp(position.x, work_area.left, work_area.left + std::max(work_area.width, 0) - width);
  const int top = std::clamp(position.y, work_area.top, work_area.top + std::max(work_area.height, 0) - height);
  return {left, top, width, height};
}

WindowLayout WindowLayout::Scaled(int dpi) const {
  const auto scale = [dpi](int pixels) { return ScaledPixels(pixels, dpi); };
  WindowLayout scaled = *this;
  scaled.outer_size = {scale(outer_size.width), scale(outer_size.height)};
  scaled.toolbar.height = scale(toolbar.height);
  scaled.toolbar.button = {scale(toolbar.button.width), scale(toolbar.button.height)};
  scaled.toolbar.picture = scale(toolbar.picture);
  scaled.grid.row_height = scale(grid.row_height);
  scaled.grid.default_column_width = scale(grid.default_column_width);
  for (int& width : scaled.grid.column_widths) width = scale(width);
  scaled.grid.text_margins = scale(grid.text_margins);
  scaled.grid.line_picker_width = scale(grid.line_picker_width);
  return scaled;
}

LayoutRect PickerField(PickerKind kind, LayoutRect cell, const GridLayout& grid) {
  // Each kind states its own place (the compiler asks it of a new kind).
  const LayoutRect over_cell{cell.left + 1, cell.top + 1, cell.width + 1, cell.height + 1};
  switch (kind) {
    case PickerKind::kKind:
    case PickerKind::kPort:
      return over_cell;
    case PickerKind::kLine:
      return {over_cell.left + over_cell.width, over_cell.top, grid.line_picker_width, over_cell.height};
  }
  return cell;
}

}  // namespace ostrel::configurator
