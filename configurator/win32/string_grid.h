// StringGrid: an owner-drawn grid window of our own. Row 0 and column 0 are
// fixed (the headers and an empty column); the operator sizes and drags
// columns by their header cells and rows by their fixed-column cells, selects
// a range with the mouse, and edits the current cell in an edit box laid over
// it. The grid holds no text: it asks its owner for every cell and tells it of
// every change, and the owner decides what happens.
//
// Cell rectangles follow the usual string-grid geometry: a cell is as wide as
// its column and as high as its row, with a one-pixel line after it, so the
// rectangle's right and bottom edges lie on the lines.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

struct GridCellPos {
  int column = 0;
  int row = 0;
  friend bool operator==(const GridCellPos&, const GridCellPos&) = default;
};

enum class GridMove { kLeft, kRight, kUp, kDown, kNext, kPrevious };

class StringGridOwner {
 public:
  virtual ~StringGridOwner() = default;
  // Rows, the header row included.
  virtual int RowCount() const = 0;
  virtual std::wstring CellText(int column, int row) const = 0;
  // Whether the cell editor may open over the cell (it stays closed under a picker).
  virtual bool EditsInPlace(int column, int row) const = 0;
  // Where a movement key leads from a cell.
  virtual GridCellPos KeyTarget(GridCellPos from, GridMove move) const = 0;
  // The operator moved the current cell (by keys or a click on another cell).
  virtual void CurrentCellChanged(int column, int row) = 0;
  // The operator clicked a data cell, the current one included.
  virtual void CellClicked(int column, int row) = 0;
  // The cell editor opened over a cell, or closed.
  virtual void EditorOpened(int column, int row) = 0;
  virtual void EditorClosed() = 0;
  // The cell editor's text changed from before to after. Returns the text
  // the cell keeps; the editor shows it.
  virtual std::wstring EditTextChanged(int column, int row, const std::wstring& before, const std::wstring& after) = 0;
  // Escape in the cell editor: the cell goes back to the text it had when the
  // editor opened. Returns the text the cell holds now.
  virtual std::wstring EditCancelled(int column, int row, const std::wstring& original) = 0;
  // A column or data row was dragged from one position to another.
  virtual void ColumnDragged(int from, int to) = 0;
  virtual void RowDragged(int from, int to) = 0;
  // Cells moved on the screen: scrolled, resized, or a row or column sized.
  virtual void CellsMoved() = 0;
};

class StringGrid {
 public:
  static constexpr int kColumnCount = 6;

  // Registers the window class once; call before the first Create.
  static void RegisterClass(HINSTANCE instance);
  static constexpr const wchar_t* kClassName = L"OstrelStringGrid";

  // widths are the columns' widths and row_height the rows' default height,
  // both in pixels at dpi.
  StringGrid(StringGridOwner& owner, std::vector<int> widths, int row_height, UINT dpi);
  StringGrid(const StringGrid&) = delete;
  StringGrid& operator=(const StringGrid&) = delete;

  HWND Create(HWND parent, int id);
  HWND Window() const { return window_; }
  HWND Editor() const { return editor_; }

  int CurrentColumn() const { return column_; }
  int CurrentRow() const { return row_; }
  // Makes the cell current and visible, without telling the owner.
  void SetCurrentCell(int column, int row);

  // The cell's rectangle in the grid's client coordinates; empty when the
  // cell is scrolled out of view.
  RECT CellRect(int column, int row) const;
  int ColumnWidth(int column) const { return widths_[column]; }
  int RowHeight(int row) const;

  // The owner's rows changed: added, deleted, moved or loaded.
  void RowsChanged();
  // The owner changed cells' text.
  void TextChanged();

  void SetFont(HFONT font);
  // The window moved to a monitor with another DPI: every size scales.
  void ChangeDpi(UINT dpi);

  // Opens the cell editor over the current cell when the owner allows it,
  // and gives it the focus; otherwise the grid takes the focus.
  void FocusCurrentCell();
  // Opens, moves or closes the cell editor as the current cell and the owner
  // now want it.
  void PlaceEditor();

 private:
  enum class Drag { kNone, kSelect, kSizeColumn, kSizeRow, kMoveColumn, kMoveRow };
  struct Hit {
    int column = -1;
    int row = -1;
    // The column or row whose right or bottom line the point is on, if any.
    int column_border = -1;
    int row_border = -1;
  };

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK EditorProc(HWND editor, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool HandleEditorKey(WPARAM key);

  void Paint(HDC dc, const RECT& update);
  void PaintCell(HDC dc, int column, int row, const RECT& rect);
  Hit HitTest(POINT point) const;
  int ColumnLeft(int column) const;
  int RowTop(int row) const;
  int VisibleRows(bool whole_only) const;
  int VisibleColumns(bool whole_only) const;
  void UpdateScrollBars();
  void Scroll(int bar, int request);
  void ScrollTo(int top_row, int left_column);
  void MakeVisible(int column, int row);

  void MouseDown(POINT point, bool shift);
  void MouseMove(POINT point);
  void MouseUp(POINT point);
  bool SetCursorForPoint(POINT point);
  // Moves the current cell by a key; returns false when the key is no movement.
  bool MoveByKey(WPARAM key);
  void SelectByOperator(int column, int row, bool extend, bool clicked);

  void CloseEditor();
  void EditorChanged();
  bool InSelection(int column, int row) const;

  StringGridOwner& owner_;
  HWND window_ = nullptr;
  HWND editor_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_;
  std::vector<int> widths_;
  // Heights of rows the operator sized; the others have the default.
  std::vector<int> heights_;
  int default_height_;

  int column_ = 1;
  int row_ = 1;
  // The other corner of the selected range; the current cell is one corner.
  int anchor_column_ = 1;
  int anchor_row_ = 1;
  int top_row_ = 1;
  int left_column_ = 1;

  Drag drag_ = Drag::kNone;
  int drag_index_ = -1;
  int drag_origin_ = 0;
  int drag_start_size_ = 0;

  // The editor's cell, its text when it opened and its text and selection
  // before the latest keystroke, to put back what the owner refuses.
  int editor_column_ = -1;
  int editor_row_ = -1;
  std::wstring editor_original_;
  std::wstring editor_text_;
  DWORD editor_selection_ = 0;
  bool editor_updating_ = false;
};
