// TForm1, the configurator's one window on Windows: the toolbar (add a row,
// delete a row, save), the connection grid, the kind and port pickers over
// their cells, the settings picker beside the port picker, and the status bar. The editing controller decides everything;
// this class passes the operator's actions to it and shows what it says.
#pragma once

#include "ansi_code_page.h"
#include "base_window.h"
#include "cell_picker.h"
#include "editing_controller.h"
#include "grid_observer.h"
#include "grid_view.h"
#include "message_box_prompts.h"
#include "string_grid.h"
#include "window_layout.h"

#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <string>

class TForm1 : public BaseWindow<TForm1>,
               public GridView,
               public GridObserver,
               public StringGridOwner,
               public CellPickerListener {
 public:
  static void RegisterClass(HINSTANCE instance);

  explicit TForm1(std::filesystem::path table_file);
  ~TForm1() override;

  // Creates and shows the window, then fills it from the table.
  void Show(int show_command);

  // GridView
  void ShowCurrentCell(std::optional<CellPos> cell) override;
  void OpenPicker(const PickerContent& picker) override;
  void ClosePicker() override;
  void ShowStatus(const std::string& text) override;
  bool ColumnLegible(int column) const override;

  // GridObserver
  void RowsInserted() override { grid_.RowsChanged(); }
  void RowsRemoved() override { grid_.RowsChanged(); }
  void RowsMoved() override { grid_.RowsChanged(); }
  void ColumnsMoved() override { grid_.RowsChanged(); }
  void CellChanged(int, int) override { grid_.TextChanged(); }
  void Reset() override { grid_.RowsChanged(); }

  // StringGridOwner
  int RowCount() const override;
  std::wstring CellText(CellPos cell) const override;
  bool EditsInPlace(CellPos cell) const override;
  CellPos KeyTarget(CellPos from, KeyMove move) const override;
  void CurrentCellChanged(CellPos cell) override;
  void CellClicked(CellPos cell) override;
  void EditorOpened(CellPos cell) override;
  void EditorClosed() override;
  std::wstring EditTextChanged(CellPos cell, const std::wstring& before, const std::wstring& after) override;
  std::wstring EditCancelled(CellPos cell, const std::wstring& original) override;
  void ColumnDragged(int from, int to) override;
  void RowDragged(int from, int to) override;
  void CellsMoved() override;

  // CellPickerListener
  bool PickerTextEdited(const std::wstring& text) override;
  void PickerItemChosen(int picker_id, int index) override;
  void PickerEnterPressed() override;
  void PickerEscapePressed() override;
  void PickerArrowPressed(bool up) override;
  void PickerFocusLost() override;

 private:
  friend class BaseWindow<TForm1>;
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateChildren();
  void CreateToolbar();
  // Fonts, pictures and sizes for the window's DPI.
  void ApplyDpi(UINT dpi);
  void Layout();
  void Command(WORD id, WORD code);
  // The rectangle of a picker's field for a cell, in the window's client
  // coordinates.
  RECT PickerPlace(PickerKind kind, CellPos cell) const;
  CellPicker* PickerOf(PickerKind kind);

  MessageBoxPrompts prompts_;
  AnsiCodePage code_page_;
  UINT dpi_;
  // The layout at the window's DPI.
  WindowLayout layout_;
  EditingController controller_;
  StringGrid grid_;
  CellPicker kind_picker_;
  CellPicker port_picker_;
  CellPicker line_picker_;
  HWND toolbar_ = nullptr;
  HWND status_bar_ = nullptr;
  HFONT font_ = nullptr;
  HIMAGELIST toolbar_images_ = nullptr;
  // The cell a picker covers, where the cell editor stays closed.
  std::optional<CellPos> picker_cell_;
  // The width of "0" in the grid's font, which decides which columns are
  // too narrow to show their text.
  int digit_width_ = 0;
  // Toolbar hints, kept for the tooltips, which borrow them.
  std::wstring hints_[3];
};
