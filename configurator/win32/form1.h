// TForm1, the configurator's main window on Windows: the toolbar (add a row,
// delete a row, save, apply to the running service, open the monitor of the
// current row's entry in a MonitorWindow), the connection grid
// whose fixed cells show each line's state in the service, the kind and port
// pickers over their cells, the settings picker beside the port picker, and
// the status bar. The editing and live controllers decide everything; this
// class passes the operator's actions to them and shows what they say.
#pragma once

#include "ansi_code_page.h"
#include "base_window.h"
#include "cell_picker.h"
#include "editing_controller.h"
#include "grid_observer.h"
#include "grid_view.h"
#include "live_controller.h"
#include "live_view.h"
#include "message_box_prompts.h"
#include "string_grid.h"
#include "threaded_service_channel.h"
#include "window_layout.h"

#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <string>

namespace ostrel::configurator {

class TForm1 : public BaseWindow<TForm1>,
               public GridView,
               public GridObserver,
               public StringGridOwner,
               public CellPickerListener,
               public LiveView {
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
  void ShowColumnOrder(const ColumnOrder& order) override;

  // GridObserver; whatever changes the grid changes which rows are in the
  // running table.
  void RowsInserted() override { GridChanged(true); }
  void RowsRemoved() override { GridChanged(true); }
  void RowsMoved() override { GridChanged(true); }
  void CellChanged(int, int) override { GridChanged(false); }
  void Reset() override { GridChanged(true); }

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
  std::optional<COLORREF> FixedCellColour(int row) const override;
  std::wstring FixedCellTip(int row) const override;
  std::wstring HeaderTip(int column, const std::wstring& cut) const override;

  // CellPickerListener
  bool PickerTextEdited(const std::wstring& text) override;
  void PickerItemChosen(int picker_id, int index) override;
  void PickerEnterPressed() override;
  void PickerEscapePressed() override;
  void PickerArrowPressed(bool up) override;
  void PickerFocusLost() override;

  // LiveView
  void ShowLineLooks(const std::vector<LineLook>& looks) override;
  void ShowServiceState(const std::string& text) override;
  void ShowApplyButton(bool enabled, const std::string& hint) override;

 private:
  friend class BaseWindow<TForm1>;
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateChildren();
  void CreateToolbar();
  // Where the window opens on the monitor of its stated place: there, at its
  // size for the DPI, where that fits the work area, else moved and shrunk
  // onto it (PlaceWindow).
  LayoutRect Placed() const;
  // Fonts, pictures and sizes for the window's DPI.
  void ApplyDpi(UINT dpi);
  void Layout();
  void Command(WORD id, WORD code);
  void GridChanged(bool rows);
  void OpenMonitor();
  void ShowStatusParts();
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
  ThreadedServiceChannel channel_;
  LiveController live_;
  std::vector<LineLook> looks_;
  StringGrid grid_;
  CellPicker kind_picker_;
  CellPicker port_picker_;
  CellPicker line_picker_;
  HWND toolbar_ = nullptr;
  HWND status_bar_ = nullptr;
  // The tips over the status bar's two parts, and what each part says.
  HWND status_tip_ = nullptr;
  std::string status_texts_[2];
  std::wstring status_tips_[2];
  HFONT font_ = nullptr;
  HIMAGELIST toolbar_images_ = nullptr;
  // The cell a picker covers, where the cell editor stays closed.
  std::optional<CellPos> picker_cell_;
  // The width of "0" in the grid's font, which decides which columns are
  // too narrow to show their text.
  int digit_width_ = 0;
  // Toolbar hints, kept for the tooltips, which borrow them.
  std::wstring hints_[5];
};

}  // namespace ostrel::configurator
