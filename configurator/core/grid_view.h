// What the editing controller has the window do. The window passes the
// operator's actions to the controller and draws what it is told here.
#pragma once

#include "column_order.h"
#include "grid_document.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel::configurator {

// The kind picker, the port picker, and the settings picker that opens beside
// the port picker.
enum class PickerKind { kKind, kPort, kLine };

// The keys that move the current cell: the arrows, Tab and Shift+Tab.
enum class KeyMove { kLeft, kRight, kUp, kDown, kNext, kPrevious };

// Which of a picker's lists shows open: none when the operator came by the
// keyboard, the picker's own after a click on its cell, the settings
// picker's after a choice in it, for the next.
enum class OpenList { kNone, kItems, kLine };

// A drop-down list with an editable text field, laid over one cell.
struct PickerContent {
  PickerKind kind = PickerKind::kKind;
  CellPos cell;
  std::vector<std::string> items;
  // The cell's text when the picker opened.
  std::string text;
  // A port picker has the settings picker beside it, with these items; the
  // kind picker has none.
  std::vector<std::string> line_items{};
  OpenList open_list = OpenList::kNone;
};

class GridView {
 public:
  virtual ~GridView() = default;
  // Makes cell the current cell, highlighted and scrolled into view; nothing
  // is current when the grid has no data row.
  virtual void ShowCurrentCell(std::optional<CellPos> cell) = 0;
  // Shows the picker over its cell with its items and text, and gives it the
  // focus; any picker shown before is gone. With line items, the settings
  // picker shows beside it, its closed field saying operator_texts::kLinePicker.
  // Focus moving between the two is no focus lost. The open list, if any,
  // shows with the focus in its picker; typing in a picker's field closes
  // its list, so that what is typed is taken as typed.
  virtual void OpenPicker(const PickerContent& picker) = 0;
  // Hides the picker (both, for a port), writing nothing, and gives the focus back to the grid.
  virtual void ClosePicker() = 0;
  // The one line of the status bar.
  virtual void ShowStatus(const std::string& text) = 0;
  // Whether a field's column is wide enough to show its text, by
  // GridLayout::ColumnLegible; keyboard movement passes over a column that is not.
  virtual bool ColumnLegible(int column) const = 0;
  // Shows the fields' columns in this order, each keeping its width.
  virtual void ShowColumnOrder(const ColumnOrder& order) = 0;
};

}  // namespace ostrel::configurator
