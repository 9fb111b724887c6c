// StringGrid: an owner-drawn grid window of our own. Row 0 and column 0 are
// fixed (the headers and an empty column); the operator sizes and drags
// columns by their header cells and rows by their fixed-column cells, selects
// a range with the mouse, and edits the current cell in the cell editor laid
// over it. The grid holds no text: it asks its owner for every cell and tells
// it of every change, and the owner decides what happens.
//
// A text its column cuts off ends in "…" and shows whole in the tip over
// its cell (FitText); a double click on the line after a column's header
// fits the column to its widest text.
//
// Cell rectangles follow the usual string-grid geometry: a cell is as wide as
// its column and as high as its row, with a one-pixel line after it, so the
// rectangle's right and bottom edges lie on the lines.
//
// The columns show in the owner's ColumnOrder. Cells are named by field
// (CellPos) everywhere outside; only the column axis counts places.
#pragma once

#include "base_window.h"
#include "cell_editor.h"
#include "column_order.h"
#include "fitted_text.h"
#include "grid_document.h"
#include "grid_view.h"
#include "window_layout.h"

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::configurator {

class StringGridOwner {
 public:
  virtual ~StringGridOwner() = default;
  // Rows, the header row included.
  virtual int RowCount() const = 0;
  virtual std::wstring CellText(CellPos cell) const = 0;
  // Whether the cell editor may open over the cell (it stays closed under a picker).
  virtual bool EditsInPlace(CellPos cell) const = 0;
  // Where a movement key leads from a cell.
  virtual CellPos KeyTarget(CellPos from, KeyMove move) const = 0;
  // The operator moved the current cell (by keys or a click on another cell).
  virtual void CurrentCellChanged(CellPos cell) = 0;
  // The operator clicked a data cell, the current one included: pressed
  // and released the button on it.
  virtual void CellClicked(CellPos cell) = 0;
  // The cell editor opened over a cell, or closed.
  virtual void EditorOpened(CellPos cell) = 0;
  virtual void EditorClosed() = 0;
  // The cell editor's text changed from before to after. Returns the text
  // the cell keeps; the editor shows it.
  virtual std::wstring EditTextChanged(CellPos cell, const std::wstring& before, const std::wstring& after) = 0;
  // Escape in the cell editor: the cell goes back to the text it had when the
  // editor opened. Returns the text the cell holds now.
  virtual std::wstring EditCancelled(CellPos cell, const std::wstring& original) = 0;
  // A column (by places on the screen) or data row was dragged from one
  // position to another.
  virtual void ColumnDragged(int from, int to) = 0;
  virtual void RowDragged(int from, int to) = 0;
  // Cells moved on the screen: scrolled, resized, or a row or column sized.
  virtual void CellsMoved() = 0;
  // The colour of a data row's fixed cell, if it has one of its own, and the
  // tip shown over it; the cell itself has no text.
  virtual std::optional<COLORREF> FixedCellColour(int row) const = 0;
  virtual std::wstring FixedCellTip(int row) const = 0;
  // The tip over a header: cut is its text when the column cuts it off.
  virtual std::wstring HeaderTip(int column, const std::wstring& cut) const = 0;
};

class StringGrid : public BaseWindow<StringGrid>, private CellEditorListener {
 public:
  static constexpr int kColumnCount = GridDocument::kColumnCount;

  // Registers the window class once; call before the first Create.
  static void RegisterClass(HINSTANCE instance);
  static constexpr const wchar_t* kClassName = L"OstrelStringGrid";

  // layout gives the columns' widths, the rows' height and the text's
  // margins, in pixels at dpi.
  StringGrid(StringGridOwner& owner, const GridLayout& layout, UINT dpi);

  HWND Create(HWND parent, int id);

  // Makes the cell current and visible, without telling the owner.
  void SetCurrentCell(CellPos cell);

  // The cell's rectangle in the grid's client coordinates; empty when the
  // cell is scrolled out of view.
  RECT CellRect(CellPos cell) const;
  int ColumnWidth(int column) const { return axes_[kColumns].Size(order_.PlaceOf(column)); }
  // Shows the columns in this order; each keeps its width.
  void SetColumnOrder(const ColumnOrder& order);

  // The owner's rows changed: added, deleted, moved or loaded.
  void RowsChanged();
  // The owner changed cells' text.
  void TextChanged();
  // The owner changed the fixed cells' colours or tips.
  void FixedCellsChanged();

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
  friend class BaseWindow<StringGrid>;

  // One direction of the grid: the columns across or the rows down. Item 0
  // is fixed; the others scroll, and first is the one shown after item 0.
  // Every item is followed by a one-pixel line. Positions and extents are
  // pixels along the direction, from the grid's client edge.
  class Axis {
   public:
    struct Hit {
      int item = -1;
      // The item whose closing line the position is on, if any.
      int border = -1;
    };

    Axis(std::vector<int> sizes, int default_size) : sizes_(std::move(sizes)), default_size_(default_size) {}
    int Count() const { return static_cast<int>(sizes_.size()); }
    int Size(int item) const;
    int First() const { return first_; }
    // Items added at the end get the default size.
    void SetCount(int count);
    void SetSize(int item, int size);
    // The item's size travels with it.
    void Move(int from, int to);
    void ChangeDpi(UINT from, UINT to);

    // Where the item starts; -1 when it is scrolled out before the first.
    int Start(int item) const;
    // The items from the first that begin within extent, or that fit it whole.
    int Shown(int extent, bool whole_only) const;
    // Makes first the first item shown, within the items that leave no space
    // after the last one; returns whether it changed.
    bool ScrollTo(int first, int extent);
    // The first item that shows item whole, nearest to the first one now.
    int FirstShowing(int item, int extent) const;
    // The item at position and the line within reach of it; of two lines
    // equally near, the later, so that an item of no size can be pulled open.
    Hit HitTest(int position, int extent, int reach) const;

   private:
    std::vector<int> sizes_;
    int default_size_;
    int first_ = 1;
  };

  enum Direction : int { kColumns, kRows };
  static constexpr std::array<Direction, 2> kDirections{kColumns, kRows};
  static Direction Across(Direction direction) { return direction == kColumns ? kRows : kColumns; }
  static int Along(CellPos cell, Direction direction) { return direction == kColumns ? cell.column : cell.row; }
  static int Along(POINT point, Direction direction) { return direction == kColumns ? point.x : point.y; }
  // The client area's width or height.
  int Extent(Direction direction) const;

  enum class Drag { kNone, kSelect, kSize, kMove };

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

  void Paint(HDC dc, const RECT& update);
  void PaintCell(HDC dc, CellPos cell, const RECT& rect);
  std::array<Axis::Hit, 2> HitTest(POINT point) const;
  void UpdateScrollBars();
  void Scroll(Direction direction, int request);
  // Scrolls so that the column place and row of first are the first shown
  // after the fixed ones.
  void ScrollTo(CellPos first);
  void MakeVisible(CellPos cell);
  // Something was resized: the scroll bars, the editor and the picture follow.
  void SizesChanged();

  void MouseDown(POINT point, bool shift);
  void MouseMove(POINT point);
  void MouseUp(POINT point);
  bool SetCursorForPoint(POINT point);
  // Moves the current cell by a key; returns false when the key is no movement.
  bool MoveByKey(WPARAM key);
  void SelectByOperator(CellPos cell, bool extend);
  bool InSelection(CellPos cell) const;
  void CloseEditor();
  // The tip over the cell under the mouse, which follows it cell by cell, and
  // over the cell editor.
  void CreateTip();
  void TipFollows(POINT point);
  std::wstring TipOf(CellPos cell) const;
  // The text as a cell of the column shows it, cut off with "…" if need be,
  // and the whole text when it is.
  FittedText Fitted(CellPos cell, HDC dc) const;
  // The column at place as wide as its widest text, header included.
  void FitColumn(int place);

  // CellEditorListener
  std::wstring EditorTextChanged(CellPos cell, const std::wstring& before, const std::wstring& after) override;
  std::wstring EditorCancelled(CellPos cell, const std::wstring& original) override;
  bool EditorLeavingKey(WPARAM key) override { return MoveByKey(key); }
  void EditorClicked(CellPos cell) override { owner_.CellClicked(cell); }

  StringGridOwner& owner_;
  CellEditor editor_;
  HFONT font_ = nullptr;
  UINT dpi_;
  // The column axis by places: item p shows field order_.FieldAt(p).
  std::array<Axis, 2> axes_;
  ColumnOrder order_;

  CellPos current_{1, 1};
  // The other corner of the selected range; the current cell is one corner.
  CellPos anchor_{1, 1};

  Drag drag_ = Drag::kNone;
  Direction drag_direction_ = kColumns;
  int drag_index_ = -1;
  int drag_origin_ = 0;
  int drag_start_size_ = 0;
  // The cell the button went down on, for a click once it comes up there.
  std::optional<CellPos> pressed_cell_;
  // What a cell needs beside its text to show it whole.
  int text_margins_;
  HWND tip_ = nullptr;
  // The cell the tip speaks of, when the mouse is over one.
  std::optional<CellPos> tip_cell_;
  std::wstring tip_text_;
};

}  // namespace ostrel::configurator
