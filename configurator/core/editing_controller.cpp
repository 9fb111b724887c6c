#include "editing_controller.h"

#include "field_text.h"
#include "line_settings.h"
#include "operator_texts.h"
#include "table_file.h"
#include "table_io.h"
#include "table_warnings.h"

#include <algorithm>
#include <utility>

namespace ostrel::configurator {

namespace {

constexpr int kComPortCount = 38;

// Restores a flag when the scope ends.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), old_(std::exchange(flag, true)) {}
  ~FlagScope() { flag_ = old_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// ASCII letters compared without case.
bool SameLetters(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace

EditingController::EditingController(Settings settings, GridView& view, OperatorPrompts& prompts)
    : settings_(std::move(settings)), view_(view), prompts_(prompts) {}

void EditingController::Start() {
  for (int c = 1; c < GridDocument::kColumnCount; ++c) {
    document_.SetCell(c, 0, operator_texts::kHeaders[static_cast<std::size_t>(c - 1)]);
  }
  {
    const FlagScope quiet(rearranging_);
    document_.SetEncoding(settings_.new_table_encoding);
    const LoadOutcome loaded =
        LoadTableFile(document_, settings_.table_file, *settings_.code_page, settings_.new_table_encoding);
    file_entries_ = loaded.line_count;
    if (loaded.failure) {
      load_failure_ = loaded.failure;
      prompts_.ReportFailure(operator_texts::LoadFailure(settings_.table_file, *loaded.failure));
    }
  }
  MoveTo(CellPos{1, 1});
}

void EditingController::MoveTo(std::optional<CellPos> cell) {
  if (cell && !document_.IsDataCell(*cell)) cell.reset();
  ClosePicker();
  current_ = cell;
  {
    const FlagScope quiet(rearranging_);
    view_.ShowCurrentCell(cell);
  }
  if (cell) OpenPickerFor(*cell);
  DescribeSerialLine();
}

void EditingController::DescribeSerialLine() {
  const bool target = current_ && current_->column == ostrel::kFieldTarget;
  const std::string tcp_line =
      target && document_.Cell(ostrel::kFieldKind, current_->row) != operator_texts::kKindSerial
          ? operator_texts::TcpTargetLine(document_.Cell(current_->column, current_->row))
          : std::string();
  if (target && document_.Cell(ostrel::kFieldKind, current_->row) == operator_texts::kKindSerial) {
    SetStatus(operator_texts::SerialLine(document_.Cell(current_->column, current_->row)));
    line_status_ = status_;
  } else if (!tcp_line.empty()) {
    // A TCP port alone has nothing to say; its options do.
    SetStatus(tcp_line);
    line_status_ = status_;
  } else if (!line_status_.empty() && status_ == line_status_) {
    // Said of a cell that is no longer current.
    SetStatus({});
    line_status_.clear();
  }
}

void EditingController::CurrentCellChanged(CellPos cell) {
  if (rearranging_ || (current_ && *current_ == cell)) return;
  MoveTo(cell);
}

void EditingController::CellClicked(CellPos cell) {
  if (rearranging_) return;
  if (!current_ || !(*current_ == cell)) MoveTo(cell);
  if (!picker_) {
    OpenPickerFor(cell, OpenList::kItems);
  } else if (picker_->cell == cell && picker_->open_list == OpenList::kNone) {
    // Opened as the cell became current: now its list too.
    picker_->open_list = OpenList::kItems;
    view_.OpenPicker(*picker_);
  }
}

CellPos EditingController::KeyboardTarget(CellPos from, KeyMove move) const {
  const int last_row = document_.RowCount() - 1;
  const int last_place = ColumnOrder::kCount;
  // Left, right, Tab and Shift+Tab go by the places on the screen.
  const auto at = [this](int place, int row) { return CellPos{columns_.FieldAt(place), row}; };
  const auto legible = [this](int place) { return view_.ColumnLegible(columns_.FieldAt(place)); };
  const int from_place = columns_.PlaceOf(from.column);
  switch (move) {
    case KeyMove::kUp: return from.row > 1 ? CellPos{from.column, from.row - 1} : from;
    case KeyMove::kDown: return from.row < last_row ? CellPos{from.column, from.row + 1} : from;
    case KeyMove::kLeft:
      for (int p = from_place - 1; p >= 1; --p) {
        if (legible(p)) return at(p, from.row);
      }
      return from;
    case KeyMove::kRight:
      for (int p = from_place + 1; p <= last_place; ++p) {
        if (legible(p)) return at(p, from.row);
      }
      return from;
    case KeyMove::kNext:
      for (int p = from_place, row = from.row;;) {
        if (++p > last_place) {
          p = 1;
          ++row;
        }
        if (row > last_row) return from;
        if (legible(p)) return at(p, row);
      }
    case KeyMove::kPrevious:
      for (int p = from_place, row = from.row;;) {
        if (--p < 1) {
          p = last_place;
          --row;
        }
        if (row < 1) return from;
        if (legible(p)) return at(p, row);
      }
  }
  return from;
}

void EditingController::GridGeometryChanged() { ClosePicker(); }

void EditingController::ColumnDragged(int from, int to) {
  // The picker's cell moved on the screen.
  ClosePicker();
  columns_.Move(from, to);
  const FlagScope quiet(rearranging_);
  view_.ShowColumnOrder(columns_);
}

void EditingController::RowDragged(int from, int to) {
  ClosePicker();
  {
    const FlagScope quiet(rearranging_);
    document_.MoveRows(from, 1, to > from ? to + 1 : to);
  }
  // The current cell stays where it is on the screen.
  if (current_) {
    const FlagScope quiet(rearranging_);
    view_.ShowCurrentCell(current_);
  }
}

void EditingController::OpenPickerFor(CellPos cell, OpenList open_list) {
  PickerContent picker{PickerKind::kKind, cell, {}, document_.Cell(cell.column, cell.row)};
  picker.open_list = open_list;
  if (cell.column == ostrel::kFieldKind) {
    picker.items = {std::string(operator_texts::kKindSerial), std::string(operator_texts::kKindTcp)};
  } else if (cell.column == ostrel::kFieldTarget &&
             document_.Cell(ostrel::kFieldKind, cell.row) == operator_texts::kKindSerial) {
    picker.kind = PickerKind::kPort;
    picker.items = PortItems();
    line_choices_ = LineChoicesFor(picker.text);
    for (const LineChoice& choice : line_choices_) picker.line_items.push_back(operator_texts::LineChoiceItem(choice));
  } else {
    return;
  }
  picker_text_ = picker.text;
  picker_ = picker;
  view_.OpenPicker(*picker_);
}

std::vector<std::string> EditingController::PortItems() const {
  std::vector<std::string> items;
  if (settings_.serial_devices) items = settings_.serial_devices();
  // A comma would end the name, a ";" the field: such a device cannot be named.
  std::erase_if(items, [](const std::string& name) { return name.find_first_of(",;") != std::string::npos; });
  // A port present is listed once, among the present ones; Windows names
  // ports in any case.
  const std::size_t present = items.size();
  for (int n = 1; n <= kComPortCount; ++n) {
    std::string name = "COM" + std::to_string(n);
    const auto same = [&name](const std::string& item) { return SameLetters(item, name); };
    if (std::none_of(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(present), same)) {
      items.push_back(std::move(name));
    }
  }
  return items;
}

void EditingController::ClosePicker() {
  if (!picker_) return;
  // Forgotten first: hiding the picker takes its focus, which must not count.
  picker_.reset();
  view_.ClosePicker();
}

void EditingController::CommitPicker(std::string text) {
  if (!picker_) return;
  const CellPos cell = picker_->cell;
  ClosePicker();
  document_.SetCell(cell.column, cell.row, text);
  DescribeSerialLine();
}

void EditingController::LeavePicker() {
  if (!picker_) return;
  if (picker_text_ != picker_->text) {
    CommitPicker(picker_text_);
  } else {
    ClosePicker();
  }
}

bool EditingController::PickerTextAcceptable(std::string_view proposed) {
  return TextAcceptable(proposed, false, {});
}

void EditingController::PickerTextEdited(std::string_view text) {
  if (picker_ && PickerTextAcceptable(text)) picker_text_ = text;
}

void EditingController::PickerItemChosen(std::size_t index) {
  if (!picker_ || index >= picker_->items.size()) return;
  std::string text = picker_->items[index];
  // Another port keeps the line settings that followed the name.
  if (picker_->kind == PickerKind::kPort) text += ostrel::SettingsTextOf(picker_->text);
  CommitPicker(std::move(text));
}

void EditingController::LineItemChosen(std::size_t index) {
  if (!picker_ || picker_->kind != PickerKind::kPort || index >= line_choices_.size()) return;
  const ChosenLine chosen = ApplyLineChoice(picker_text_, line_choices_[index]);
  if (chosen.outcome != ChosenLine::Outcome::kWritten) {
    SetStatus(operator_texts::LineChoiceRefused(picker_text_, chosen));
    return;
  }
  const CellPos cell = picker_->cell;
  CommitPicker(chosen.target);
  // Speed, frame and options are often chosen one after another.
  if (current_ && *current_ == cell) OpenPickerFor(cell, OpenList::kLine);
}

void EditingController::PickerEnterPressed() { CommitPicker(picker_text_); }

void EditingController::PickerEscapePressed() { ClosePicker(); }

void EditingController::PickerFocusLost() { LeavePicker(); }

void EditingController::PickerArrowPressed(KeyMove move) {
  if (!picker_ || (move != KeyMove::kUp && move != KeyMove::kDown)) return;
  const CellPos from = picker_->cell;
  ClosePicker();
  const CellPos to = KeyboardTarget(from, move);
  if (to == from) {
    OpenPickerFor(from);
  } else {
    MoveTo(to);
  }
}

bool EditingController::IsNumericColumn(int column) const {
  return column == ostrel::kFieldIncomingPort || column == ostrel::kFieldComTimeout;
}

void EditingController::SetStatus(std::string text) {
  status_ = std::move(text);
  view_.ShowStatus(status_);
}

bool EditingController::TextAcceptable(std::string_view proposed, bool numeric, std::string_view before) {
  if (const auto refused = RefusedCharacter(proposed)) {
    SetStatus(operator_texts::RefusedCharacter(*refused));
    return false;
  }
  if (numeric && !NumericEditAllowed(before, proposed)) {
    SetStatus(std::string(operator_texts::kNumbersOnly));
    return false;
  }
  return true;
}

void EditingController::EditStarted(CellPos cell) {
  if (!document_.IsDataCell(cell)) return;
  edit_ = Edit{cell, document_.Cell(cell.column, cell.row), document_.Modified()};
}

bool EditingController::EditTextAcceptable(std::string_view before, std::string_view proposed) {
  if (!edit_) return false;
  return TextAcceptable(proposed, IsNumericColumn(edit_->cell.column), before);
}

std::string EditingController::EditTextChanged(std::string_view text) {
  if (!edit_) return std::string(text);
  const CellPos cell = edit_->cell;
  const std::string& before = document_.Cell(cell.column, cell.row);
  if (text != before && EditTextAcceptable(before, text)) document_.SetCell(cell.column, cell.row, text);
  return document_.Cell(cell.column, cell.row);
}

std::string EditingController::EditCancelled() {
  if (!edit_) return {};
  const Edit edit = *std::exchange(edit_, std::nullopt);
  document_.SetCell(edit.cell.column, edit.cell.row, edit.original);
  // Nothing else changed while the editor was open.
  if (!edit.document_was_modified) document_.MarkSaved();
  return edit.original;
}

void EditingController::EditFinished() { edit_.reset(); }

void EditingController::AddRowPressed() {
  LeavePicker();
  const FlagScope quiet(rearranging_);
  document_.InsertRows(document_.RowCount(), 1);
}

void EditingController::DeleteRowPressed() {
  LeavePicker();
  if (!current_) return;
  const CellPos deleted = *current_;
  {
    const FlagScope quiet(rearranging_);
    document_.RemoveRows(deleted.row, 1);
  }
  current_.reset();
  MoveTo(CellPos{deleted.column, std::min(deleted.row, document_.RowCount() - 1)});
}

bool EditingController::ConfirmSave(int entries) {
  if (load_failure_) {
    return prompts_.Confirm(operator_texts::ReplaceUnreadTable(settings_.table_file, *load_failure_, entries));
  }
  if (entries == 0 && file_entries_ > 0) {
    return prompts_.Confirm(operator_texts::RemoveTable(settings_.table_file, file_entries_));
  }
  return true;
}

bool EditingController::SavePressed() {
  LeavePicker();
  auto composed = ComposeTable(document_, *settings_.code_page);
  if (const auto* unwritable = std::get_if<UnwritableCell>(&composed)) {
    SetStatus(std::string(operator_texts::kNotSaved));
    prompts_.ReportFailure(operator_texts::SaveFailure(
        settings_.table_file, operator_texts::UnwritableCell(unwritable->cell.column, unwritable->cell.row,
                                                             settings_.code_page->Name())));
    return false;
  }
  const TableText& table = std::get<TableText>(composed);
  const int entries = static_cast<int>(table.saved_rows.size());
  if (!ConfirmSave(entries)) {
    SetStatus(std::string(operator_texts::kSaveCancelled));
    return false;
  }
  if (const auto failure = WriteTableFile(settings_.table_file, table)) {
    SetStatus(std::string(operator_texts::kNotSaved));
    prompts_.ReportFailure(operator_texts::SaveFailure(settings_.table_file, *failure));
    return false;
  }
  document_.MarkSaved();
  load_failure_.reset();
  file_entries_ = entries;
  const std::vector<std::string> warnings = TableWarnings(document_, table.saved_rows);
  SetStatus(operator_texts::Saved(entries, table.skipped_rows, warnings));
  // The status bar holds one line: the list is read in full in a box.
  if (!warnings.empty()) prompts_.ReportWarnings(operator_texts::SavedWithWarnings(entries, table.skipped_rows, warnings));
  return true;
}

bool EditingController::CloseRequested() {
  LeavePicker();
  if (!document_.Modified()) return true;
  switch (prompts_.AskSaveBeforeClose()) {
    case OperatorPrompts::CloseChoice::kSave: return SavePressed();
    case OperatorPrompts::CloseChoice::kDiscard: return true;
    case OperatorPrompts::CloseChoice::kCancel: return false;
  }
  return false;
}

}  // namespace ostrel::configurator
