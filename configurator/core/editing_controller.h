// The editing controller: everything the configurator's window does, decided
// without a toolkit. A front end passes the operator's actions to it (mouse,
// keys, focus, buttons) and shows what it says through GridView and
// OperatorPrompts; the grid document it owns is what the window shows.
//
// The rules:
// - Selecting a cell of column 3 opens the kind picker over it, and a cell of
//   column 4 in a serial row the port picker; a click on the cell opens the
//   picker's list as well, as a mouse's user expects of a drop-down.
// - A picker writes its cell only on an explicit choice: an item clicked or
//   taken with Enter, Enter on typed text, or the focus leaving after the
//   operator changed the text. Escape, ↑/↓ on the closed list (which move to
//   the row above or below), and anything that moves the cell under it (a
//   scroll, a resize, a dragged row or column) close it without writing.
// - The cell editor writes as the operator types; Escape restores the text the
//   cell had before the edit. A keystroke or paste that puts ";", a line break
//   or a NUL into a field is refused, and so is one that makes a numeric column
//   (1 and 2) no number; the text stays as it was and the status bar says why.
// - Deleting a row moves the rows below up and keeps the current cell on the
//   same row (the last one when the deleted row was last).
// - Columns may be dragged into any order for viewing (ColumnOrder); each
//   stays its field, so every rule here goes by field. Keyboard movement
//   follows the order on the screen and passes over columns too narrow to
//   show their text.
// - While the target of a serial row is current, the status bar says in words
//   what line it names, or why its settings do not parse. The port picker
//   lists the devices present, then COM1 to COM38 but those present; it
//   keeps the settings that follow the port's name, and leaves out devices
//   whose names a Target cannot hold.
// - Beside the port picker, the settings picker offers the common speeds,
//   frames and options. An item chosen there rewrites the settings after the
//   port picker's text (the name kept as it stands), writes the cell at once
//   and opens both pickers again, the settings list open, for the next
//   choice; a text whose settings
//   do not parse, or that names no port, is left alone and the status bar
//   says why.
// - Saving asks first when it would replace a table that could not be read, or
//   write no entry where the file had some (the answer No keeps the file); it
//   then reports the entries written, the rows skipped and the warnings, and
//   lists the warnings, one a line, in a box.
#pragma once

#include "grid_document.h"
#include "grid_view.h"
#include "legacy_code_page.h"
#include "line_choices.h"
#include "operator_prompts.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::configurator {

class EditingController {
 public:
  struct Settings {
    std::filesystem::path table_file;
    const LegacyCodePage* code_page = nullptr;
    // The serial devices present, asked each time the port picker opens.
    std::function<std::vector<std::string>()> serial_devices;
    // What a new table, or one of plain ASCII, is written in.
    TableEncoding new_table_encoding = TableEncoding::kUtf8;
  };

  EditingController(Settings settings, GridView& view, OperatorPrompts& prompts);

  GridDocument& Document() { return document_; }
  const GridDocument& Document() const { return document_; }
  std::optional<CellPos> CurrentCell() const { return current_; }
  const ColumnOrder& Columns() const { return columns_; }
  const std::string& StatusText() const { return status_; }

  // The window is shown: writes the headers, loads the table (reporting a
  // failure over the window) and makes the first data cell current.
  void Start();

  // The grid's current cell changed by the operator's doing (click, keys).
  void CurrentCellChanged(CellPos cell);
  // A click on a cell, the current one included, once the button is up:
  // opens its picker, and the picker's list.
  void CellClicked(CellPos cell);
  // Where a movement key leads from a cell.
  CellPos KeyboardTarget(CellPos from, KeyMove move) const;
  // The grid scrolled, or a row, column or the window changed size.
  void GridGeometryChanged();
  // A column or row header was dragged from one place to another (1-based
  // places on the screen, the one it now takes counted after the move).
  void ColumnDragged(int from, int to);
  void RowDragged(int from, int to);

  // The cell editor opened on a cell.
  void EditStarted(CellPos cell);
  // Whether the editor may change its text from before to proposed; says why
  // not in the status bar. For front ends that check before the change.
  bool EditTextAcceptable(std::string_view before, std::string_view proposed);
  // The editor's text changed. Returns the text the cell now holds: the
  // previous text when the change is refused, which the editor should show.
  std::string EditTextChanged(std::string_view text);
  // Escape: restores and returns the text the cell had when the edit began.
  std::string EditCancelled();
  // Enter, or the editor closed otherwise: the text stays.
  void EditFinished();

  // The same checks for the picker's text field (no numeric guard).
  bool PickerTextAcceptable(std::string_view proposed);
  void PickerTextEdited(std::string_view text);
  // An item clicked in the list, or taken from it with Enter.
  void PickerItemChosen(std::size_t index);
  // An item clicked in the settings picker's list, or taken from it with
  // Enter. The settings picker's keys and focus are reported as the port
  // picker's (Escape, arrows, focus lost).
  void LineItemChosen(std::size_t index);
  // Enter on the typed text.
  void PickerEnterPressed();
  void PickerEscapePressed();
  // The focus went elsewhere in the window (opening the list does not count).
  void PickerFocusLost();
  // ↑ (kUp) or ↓ (kDown) while the list is closed.
  void PickerArrowPressed(KeyMove move);

  void AddRowPressed();
  void DeleteRowPressed();
  // Returns whether the table was written (or removed) as the grid shows it.
  bool SavePressed();
  // The window is about to close; returns whether it may.
  bool CloseRequested();

 private:
  void MoveTo(std::optional<CellPos> cell);
  void DescribeSerialLine();
  void OpenPickerFor(CellPos cell, OpenList open_list = OpenList::kNone);
  void ClosePicker();
  void CommitPicker(std::string text);
  // A toolbar button or the window closing takes the picker as focus leaving.
  void LeavePicker();
  bool TextAcceptable(std::string_view proposed, bool numeric, std::string_view before);
  bool IsNumericColumn(int column) const;
  std::vector<std::string> PortItems() const;
  void SetStatus(std::string text);
  bool ConfirmSave(int entries);

  Settings settings_;
  GridView& view_;
  OperatorPrompts& prompts_;
  GridDocument document_;
  ColumnOrder columns_;
  std::optional<CellPos> current_;
  std::optional<PickerContent> picker_;
  // The picker's text as the operator left it.
  std::string picker_text_;
  // What the settings picker's items do, while it is open.
  std::vector<LineChoice> line_choices_;
  struct Edit {
    CellPos cell;
    std::string original;
    bool document_was_modified = false;
  };
  std::optional<Edit> edit_;
  std::string status_;
  // The status bar's description of the current serial line, while shown.
  std::string line_status_;
  // The reason the table could not be read at start, until a save replaces it.
  std::optional<std::string> load_failure_;
  // The entries the file holds as far as this window knows.
  int file_entries_ = 0;
  // Set while the controller itself rearranges the grid, which moves the
  // front end's current cell without the operator.
  bool rearranging_ = false;
};

}  // namespace ostrel::configurator
