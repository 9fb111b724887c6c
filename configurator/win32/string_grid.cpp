#include "string_grid.h"

#include "dpi_scaling.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr int kEditorId = 1;
// How near a line the pointer must be to size the column or row before it.
constexpr int kBorderReach = 3;
constexpr int kWheelRows = 3;
// Text starts this far inside its cell, as in the cell editor.
constexpr int kTextInset = 2;

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void FillRectWith(HDC dc, const RECT& rect, COLORREF colour) {
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

bool Ctrl() { return GetKeyState(VK_CONTROL) < 0; }
bool Shift() { return GetKeyState(VK_SHIFT) < 0; }

}  // namespace

void StringGrid::RegisterClass(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);
}

StringGrid::StringGrid(StringGridOwner& owner, std::vector<int> widths, int row_height, UINT dpi)
    : owner_(owner), dpi_(dpi), widths_(std::move(widths)), default_height_(row_height) {}

HWND StringGrid::Create(HWND parent, int id) {
  CreateWindowExW(WS_EX_CLIENTEDGE, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, 0, 0,
                  0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), this);
  return window_;
}

LRESULT CALLBACK StringGrid::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* grid = reinterpret_cast<StringGrid*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    grid = static_cast<StringGrid*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    grid->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(grid));
  }
  if (grid == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return grid->Handle(message, wparam, lparam);
}

LRESULT StringGrid::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      editor_ =
          CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 0, 0, window_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditorId)), GetModuleHandleW(nullptr), nullptr);
      SetWindowSubclass(editor_, EditorProc, 0, reinterpret_cast<DWORD_PTR>(this));
      heights_.assign(static_cast<std::size_t>(std::max(owner_.RowCount(), 1)), default_height_);
      return 0;
    case WM_DESTROY:
      RemoveWindowSubclass(editor_, EditorProc, 0);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      Paint(dc, paint.rcPaint);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_SIZE:
      UpdateScrollBars();
      ScrollTo(top_row_, left_column_);
      return 0;
    case WM_VSCROLL:
      Scroll(SB_VERT, LOWORD(wparam));
      return 0;
    case WM_HSCROLL:
      Scroll(SB_HORZ, LOWORD(wparam));
      return 0;
    case WM_MOUSEWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
      ScrollTo(top_row_ - notches * kWheelRows, left_column_);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      MouseDown({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}, (wparam & MK_SHIFT) != 0);
      return 0;
    case WM_MOUSEMOVE:
      MouseMove({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return 0;
    case WM_LBUTTONUP:
      MouseUp({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return 0;
    case WM_CAPTURECHANGED:
      drag_ = Drag::kNone;
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT) {
        POINT point;
        GetCursorPos(&point);
        ScreenToClient(window_, &point);
        if (SetCursorForPoint(point)) return TRUE;
      }
      break;
    case WM_SETFOCUS:
      if (IsWindowVisible(editor_)) SetFocus(editor_);
      return 0;
    case WM_KEYDOWN:
      if (MoveByKey(wparam)) return 0;
      break;
    case WM_CHAR:
      // A key typed while the grid itself has the focus goes to the editor.
      if (IsWindowVisible(editor_)) {
        SetFocus(editor_);
        SendMessageW(editor_, WM_CHAR, wparam, lparam);
      }
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lparam) == editor_ && HIWORD(wparam) == EN_CHANGE) EditorChanged();
      return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

// ---- geometry ----

int StringGrid::RowHeight(int row) const {
  return row >= 0 && row < static_cast<int>(heights_.size()) ? heights_[static_cast<std::size_t>(row)]
                                                             : default_height_;
}

int StringGrid::ColumnLeft(int column) const {
  if (column == 0) return 0;
  if (column < left_column_) return -1;
  int x = widths_[0] + 1;
  for (int c = left_column_; c < column; ++c) x += widths_[static_cast<std::size_t>(c)] + 1;
  return x;
}

int StringGrid::RowTop(int row) const {
  if (row == 0) return 0;
  if (row < top_row_) return -1;
  int y = RowHeight(0) + 1;
  for (int r = top_row_; r < row; ++r) y += RowHeight(r) + 1;
  return y;
}

RECT StringGrid::CellRect(int column, int row) const {
  const int left = column >= 0 && column < kColumnCount ? ColumnLeft(column) : -1;
  const int top = row >= 0 && row < owner_.RowCount() ? RowTop(row) : -1;
  if (left < 0 || top < 0) return {};
  return {left, top, left + widths_[static_cast<std::size_t>(column)], top + RowHeight(row)};
}

int StringGrid::VisibleRows(bool whole_only) const {
  RECT client;
  GetClientRect(window_, &client);
  int count = 0;
  int y = RowHeight(0) + 1;
  for (int r = top_row_; r < owner_.RowCount() && y < client.bottom; ++r) {
    y += RowHeight(r) + 1;
    if (whole_only && y - 1 > client.bottom) break;
    ++count;
  }
  return count;
}

int StringGrid::VisibleColumns(bool whole_only) const {
  RECT client;
  GetClientRect(window_, &client);
  int count = 0;
  int x = widths_[0] + 1;
  for (int c = left_column_; c < kColumnCount && x < client.right; ++c) {
    x += widths_[static_cast<std::size_t>(c)] + 1;
    if (whole_only && x - 1 > client.right) break;
    ++count;
  }
  return count;
}

StringGrid::Hit StringGrid::HitTest(POINT point) const {
  Hit hit;
  RECT client;
  GetClientRect(window_, &client);
  const int reach = ScaleForDpi(kBorderReach, dpi_);
  int best = reach + 1;
  for (int c = 0; c < kColumnCount; ++c) {
    const int left = ColumnLeft(c);
    if (left < 0 || left > client.right) continue;
    const int right = left + widths_[static_cast<std::size_t>(c)];
    if (point.x >= left && point.x <= right) hit.column = c;
    // The nearest line wins, and of two equally near the later one, so a
    // column of no width can still be pulled open.
    const int distance = std::abs(point.x - right);
    if (distance <= best) {
      best = distance;
      hit.column_border = c;
    }
  }
  if (best > reach) hit.column_border = -1;
  best = reach + 1;
  for (int r = 0; r < owner_.RowCount(); ++r) {
    const int top = RowTop(r);
    if (top < 0) continue;
    if (top > client.bottom) break;
    const int bottom = top + RowHeight(r);
    if (point.y >= top && point.y <= bottom) hit.row = r;
    const int distance = std::abs(point.y - bottom);
    if (distance <= best) {
      best = distance;
      hit.row_border = r;
    }
  }
  if (best > reach) hit.row_border = -1;
  return hit;
}

// ---- painting ----

void StringGrid::Paint(HDC window_dc, const RECT& update) {
  RECT client;
  GetClientRect(window_, &client);
  // Drawn off screen first, so the grid does not flicker while it scrolls.
  HDC dc = CreateCompatibleDC(window_dc);
  HBITMAP bitmap = CreateCompatibleBitmap(window_dc, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1));
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  HGDIOBJ old_font = SelectObject(dc, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
  FillRectWith(dc, client, GetSysColor(COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);

  std::vector<int> rows{0};
  for (int r = top_row_; r < owner_.RowCount() && RowTop(r) < client.bottom; ++r) rows.push_back(r);
  std::vector<int> columns{0};
  for (int c = left_column_; c < kColumnCount && ColumnLeft(c) < client.right; ++c) columns.push_back(c);
  for (int r : rows) {
    for (int c : columns) {
      const RECT rect = CellRect(c, r);
      RECT with_lines{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
      RECT visible;
      if (IntersectRect(&visible, &with_lines, &update)) PaintCell(dc, c, r, rect);
    }
  }
  BitBlt(window_dc, update.left, update.top, update.right - update.left, update.bottom - update.top, dc, update.left,
         update.top, SRCCOPY);
  SelectObject(dc, old_font);
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

void StringGrid::PaintCell(HDC dc, int column, int row, const RECT& rect) {
  const bool fixed = column == 0 || row == 0;
  const bool current = column == column_ && row == row_;
  // The current row's fixed cell is marked, so the row stays easy to find
  // after rows move or are deleted.
  const bool current_row_marker = column == 0 && row == row_ && row != 0;
  COLORREF background = GetSysColor(COLOR_WINDOW);
  COLORREF foreground = GetSysColor(COLOR_WINDOWTEXT);
  if (fixed) {
    background = current_row_marker ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
    foreground = GetSysColor(COLOR_BTNTEXT);
  } else if (InSelection(column, row) && !current) {
    background = GetSysColor(COLOR_HIGHLIGHT);
    foreground = GetSysColor(COLOR_HIGHLIGHTTEXT);
  }
  FillRectWith(dc, rect, background);
  const COLORREF line = fixed ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_3DLIGHT);
  FillRectWith(dc, {rect.right, rect.top, rect.right + 1, rect.bottom + 1}, line);
  FillRectWith(dc, {rect.left, rect.bottom, rect.right + 1, rect.bottom + 1}, line);

  const std::wstring text = owner_.CellText(column, row);
  if (!text.empty()) {
    RECT text_rect{rect.left + kTextInset, rect.top + kTextInset, rect.right, rect.bottom};
    SetTextColor(dc, foreground);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_rect,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  }
  if (current && !fixed) {
    // A frame around the current cell, also where no editor covers it.
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
    RECT outline = rect;
    FrameRect(dc, &outline, frame);
    InflateRect(&outline, -1, -1);
    FrameRect(dc, &outline, frame);
    DeleteObject(frame);
  }
}

bool StringGrid::InSelection(int column, int row) const {
  return column >= std::min(column_, anchor_column_) && column <= std::max(column_, anchor_column_) &&
         row >= std::min(row_, anchor_row_) && row <= std::max(row_, anchor_row_);
}

// ---- scrolling ----

void StringGrid::UpdateScrollBars() {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 1;
  info.nMax = std::max(owner_.RowCount() - 1, 1);
  info.nPage = static_cast<UINT>(std::max(VisibleRows(true), 1));
  info.nPos = top_row_;
  SetScrollInfo(window_, SB_VERT, &info, TRUE);
  info.nMax = kColumnCount - 1;
  info.nPage = static_cast<UINT>(std::max(VisibleColumns(true), 1));
  info.nPos = left_column_;
  SetScrollInfo(window_, SB_HORZ, &info, TRUE);
}

void StringGrid::Scroll(int bar, int request) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(window_, bar, &info);
  int position = info.nPos;
  const int page = std::max(static_cast<int>(info.nPage), 1);
  switch (request) {
    case SB_LINEUP:
      --position;
      break;
    case SB_LINEDOWN:
      ++position;
      break;
    case SB_PAGEUP:
      position -= page;
      break;
    case SB_PAGEDOWN:
      position += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      position = info.nTrackPos;
      break;
    case SB_TOP:
      position = info.nMin;
      break;
    case SB_BOTTOM:
      position = info.nMax;
      break;
    default:
      return;
  }
  if (bar == SB_VERT) {
    ScrollTo(position, left_column_);
  } else {
    ScrollTo(top_row_, position);
  }
}

void StringGrid::ScrollTo(int top_row, int left_column) {
  // The last rows and columns fill the view rather than leave space after them.
  RECT client;
  GetClientRect(window_, &client);
  int max_top = std::max(owner_.RowCount() - 1, 1);
  for (int used = RowHeight(max_top) + 1;
       max_top > 1 && used + RowHeight(max_top - 1) + 1 <= client.bottom - (RowHeight(0) + 1); --max_top) {
    used += RowHeight(max_top - 1) + 1;
  }
  int max_left = kColumnCount - 1;
  for (int used = widths_.back() + 1;
       max_left > 1 && used + widths_[static_cast<std::size_t>(max_left - 1)] + 1 <= client.right - (widths_[0] + 1);
       --max_left) {
    used += widths_[static_cast<std::size_t>(max_left - 1)] + 1;
  }
  top_row = std::clamp(top_row, 1, max_top);
  left_column = std::clamp(left_column, 1, max_left);
  const bool moved = top_row != top_row_ || left_column != left_column_;
  top_row_ = top_row;
  left_column_ = left_column;
  UpdateScrollBars();
  PlaceEditor();
  InvalidateRect(window_, nullptr, FALSE);
  if (moved) owner_.CellsMoved();
}

void StringGrid::MakeVisible(int column, int row) {
  int top = top_row_;
  if (row >= 1 && row < top) top = row;
  if (row >= 1) {
    RECT client;
    GetClientRect(window_, &client);
    // Scroll down until the row's bottom line is in view.
    while (top < row) {
      int y = RowHeight(0) + 1;
      for (int r = top; r <= row; ++r) y += RowHeight(r) + 1;
      if (y - 1 <= client.bottom) break;
      ++top;
    }
  }
  int left = left_column_;
  if (column >= 1 && column < left) left = column;
  if (column >= 1) {
    RECT client;
    GetClientRect(window_, &client);
    while (left < column) {
      int x = widths_[0] + 1;
      for (int c = left; c <= column; ++c) x += widths_[static_cast<std::size_t>(c)] + 1;
      if (x - 1 <= client.right) break;
      ++left;
    }
  }
  ScrollTo(top, left);
}

// ---- mouse ----

bool StringGrid::SetCursorForPoint(POINT point) {
  const Hit hit = HitTest(point);
  if (drag_ == Drag::kSizeColumn || (drag_ == Drag::kNone && hit.row == 0 && hit.column_border >= 0)) {
    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    return true;
  }
  if (drag_ == Drag::kSizeRow || (drag_ == Drag::kNone && hit.column == 0 && hit.row_border >= 0)) {
    SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
    return true;
  }
  return false;
}

void StringGrid::MouseDown(POINT point, bool shift) {
  SetFocus(window_);
  const Hit hit = HitTest(point);
  if (hit.row == 0 && hit.column_border >= 0) {
    drag_ = Drag::kSizeColumn;
    drag_index_ = hit.column_border;
    drag_origin_ = point.x;
    drag_start_size_ = widths_[static_cast<std::size_t>(drag_index_)];
  } else if (hit.column == 0 && hit.row_border >= 0) {
    drag_ = Drag::kSizeRow;
    drag_index_ = hit.row_border;
    drag_origin_ = point.y;
    drag_start_size_ = RowHeight(drag_index_);
  } else if (hit.row == 0 && hit.column >= 1) {
    drag_ = Drag::kMoveColumn;
    drag_index_ = hit.column;
  } else if (hit.column == 0 && hit.row >= 1) {
    drag_ = Drag::kMoveRow;
    drag_index_ = hit.row;
  } else if (hit.column >= 1 && hit.row >= 1) {
    drag_ = Drag::kSelect;
    SelectByOperator(hit.column, hit.row, shift, true);
  } else {
    return;
  }
  SetCapture(window_);
}

void StringGrid::MouseMove(POINT point) {
  switch (drag_) {
    case Drag::kSizeColumn:
      widths_[static_cast<std::size_t>(drag_index_)] =
          std::max(0, drag_start_size_ + static_cast<int>(point.x) - drag_origin_);
      UpdateScrollBars();
      PlaceEditor();
      InvalidateRect(window_, nullptr, FALSE);
      owner_.CellsMoved();
      break;
    case Drag::kSizeRow:
      if (drag_index_ >= static_cast<int>(heights_.size()))
        heights_.resize(static_cast<std::size_t>(drag_index_) + 1, default_height_);
      heights_[static_cast<std::size_t>(drag_index_)] =
          std::max(0, drag_start_size_ + static_cast<int>(point.y) - drag_origin_);
      UpdateScrollBars();
      PlaceEditor();
      InvalidateRect(window_, nullptr, FALSE);
      owner_.CellsMoved();
      break;
    case Drag::kSelect: {
      const Hit hit = HitTest(point);
      if (hit.column >= 1 && hit.row >= 1 && (hit.column != anchor_column_ || hit.row != anchor_row_)) {
        anchor_column_ = hit.column;
        anchor_row_ = hit.row;
        InvalidateRect(window_, nullptr, FALSE);
      }
      break;
    }
    default:
      break;
  }
}

void StringGrid::MouseUp(POINT point) {
  const Drag drag = std::exchange(drag_, Drag::kNone);
  ReleaseCapture();
  const Hit hit = HitTest(point);
  if (drag == Drag::kMoveColumn && hit.column >= 1 && hit.column != drag_index_) {
    // The width travels with the column, as its header does.
    const int width = widths_[static_cast<std::size_t>(drag_index_)];
    widths_.erase(widths_.begin() + drag_index_);
    widths_.insert(widths_.begin() + hit.column, width);
    owner_.ColumnDragged(drag_index_, hit.column);
    InvalidateRect(window_, nullptr, FALSE);
  } else if (drag == Drag::kMoveRow && hit.row >= 1 && hit.row != drag_index_) {
    heights_.resize(std::max(heights_.size(), static_cast<std::size_t>(std::max(drag_index_, hit.row)) + 1),
                    default_height_);
    const int height = heights_[static_cast<std::size_t>(drag_index_)];
    heights_.erase(heights_.begin() + drag_index_);
    heights_.insert(heights_.begin() + hit.row, height);
    owner_.RowDragged(drag_index_, hit.row);
    InvalidateRect(window_, nullptr, FALSE);
  }
}

// ---- current cell ----

void StringGrid::SelectByOperator(int column, int row, bool extend, bool clicked) {
  if (extend) {
    anchor_column_ = column;
    anchor_row_ = row;
    MakeVisible(column, row);
    InvalidateRect(window_, nullptr, FALSE);
    return;
  }
  const bool moved = column != column_ || row != row_;
  SetCurrentCell(column, row);
  if (moved) owner_.CurrentCellChanged(column, row);
  if (clicked) owner_.CellClicked(column, row);
  if (owner_.EditsInPlace(column_, row_)) {
    FocusCurrentCell();
  } else if (GetFocus() == editor_) {
    SetFocus(window_);
  }
}

void StringGrid::SetCurrentCell(int column, int row) {
  const HWND focus = GetFocus();
  const bool focused = focus == window_ || focus == editor_;
  if (column != column_ || row != row_) CloseEditor();
  column_ = anchor_column_ = column;
  row_ = anchor_row_ = row;
  MakeVisible(column, row);
  PlaceEditor();
  InvalidateRect(window_, nullptr, FALSE);
  // Typing goes on in the new cell.
  if (focused) SetFocus(IsWindowVisible(editor_) ? editor_ : window_);
}

void StringGrid::FocusCurrentCell() {
  PlaceEditor();
  SetFocus(IsWindowVisible(editor_) ? editor_ : window_);
}

bool StringGrid::MoveByKey(WPARAM key) {
  const int last_row = owner_.RowCount() - 1;
  if (last_row < 1) return false;
  const bool shift = Shift();
  const GridCellPos from = shift ? GridCellPos{anchor_column_, anchor_row_} : GridCellPos{column_, row_};
  GridCellPos to = from;
  auto repeat = [this](GridCellPos cell, GridMove move, int times) {
    for (int i = 0; i < times; ++i) {
      const GridCellPos next = owner_.KeyTarget(cell, move);
      if (next == cell) break;
      cell = next;
    }
    return cell;
  };
  switch (key) {
    case VK_LEFT:
      to = owner_.KeyTarget(from, GridMove::kLeft);
      break;
    case VK_RIGHT:
      to = owner_.KeyTarget(from, GridMove::kRight);
      break;
    case VK_UP:
      to = owner_.KeyTarget(from, GridMove::kUp);
      break;
    case VK_DOWN:
      to = owner_.KeyTarget(from, GridMove::kDown);
      break;
    case VK_PRIOR:
      to = repeat(from, GridMove::kUp, std::max(VisibleRows(true), 1));
      break;
    case VK_NEXT:
      to = repeat(from, GridMove::kDown, std::max(VisibleRows(true), 1));
      break;
    case VK_HOME:
      to = repeat(from, GridMove::kLeft, kColumnCount);
      if (Ctrl()) to = repeat(to, GridMove::kUp, last_row);
      break;
    case VK_END:
      to = repeat(from, GridMove::kRight, kColumnCount);
      if (Ctrl()) to = repeat(to, GridMove::kDown, last_row);
      break;
    case VK_TAB: {
      const GridCellPos next = owner_.KeyTarget({column_, row_}, shift ? GridMove::kPrevious : GridMove::kNext);
      if (next != GridCellPos{column_, row_}) SelectByOperator(next.column, next.row, false, false);
      return true;
    }
    default:
      return false;
  }
  if (to != from) SelectByOperator(to.column, to.row, shift, false);
  return true;
}

// ---- cell editor ----

void StringGrid::PlaceEditor() {
  if (editor_ == nullptr) return;
  const RECT cell = CellRect(column_, row_);
  if (column_ < 1 || row_ < 1 || IsRectEmpty(&cell) || !owner_.EditsInPlace(column_, row_)) {
    CloseEditor();
    return;
  }
  if (editor_column_ != column_ || editor_row_ != row_) {
    if (editor_column_ >= 0) owner_.EditorClosed();
    editor_column_ = column_;
    editor_row_ = row_;
    owner_.EditorOpened(column_, row_);
    editor_original_ = editor_text_ = owner_.CellText(column_, row_);
    editor_updating_ = true;
    SetWindowTextW(editor_, editor_text_.c_str());
    editor_updating_ = false;
    SendMessageW(editor_, EM_SETSEL, 0, -1);
  }
  SetWindowPos(editor_, HWND_TOP, cell.left + kTextInset, cell.top + kTextInset, cell.right - cell.left - kTextInset,
               cell.bottom - cell.top - kTextInset, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void StringGrid::CloseEditor() {
  if (editor_column_ >= 0) owner_.EditorClosed();
  editor_column_ = editor_row_ = -1;
  if (editor_ != nullptr && IsWindowVisible(editor_)) {
    const bool had_focus = GetFocus() == editor_;
    ShowWindow(editor_, SW_HIDE);
    if (had_focus) SetFocus(window_);
  }
}

void StringGrid::EditorChanged() {
  if (editor_updating_ || editor_column_ < 0) return;
  const std::wstring after = WindowText(editor_);
  const std::wstring kept = owner_.EditTextChanged(editor_column_, editor_row_, editor_text_, after);
  if (kept != after) {
    editor_updating_ = true;
    SetWindowTextW(editor_, kept.c_str());
    if (kept == editor_text_) {
      SendMessageW(editor_, EM_SETSEL, LOWORD(editor_selection_), HIWORD(editor_selection_));
    } else {
      SendMessageW(editor_, EM_SETSEL, kept.size(), kept.size());
    }
    editor_updating_ = false;
  }
  editor_text_ = kept;
  const RECT cell = CellRect(editor_column_, editor_row_);
  InvalidateRect(window_, &cell, FALSE);
}

bool StringGrid::HandleEditorKey(WPARAM key) {
  if (key == VK_ESCAPE) {
    const std::wstring text = owner_.EditCancelled(editor_column_, editor_row_, editor_original_);
    editor_updating_ = true;
    SetWindowTextW(editor_, text.c_str());
    editor_updating_ = false;
    editor_text_ = text;
    SendMessageW(editor_, EM_SETSEL, 0, -1);
    InvalidateRect(window_, nullptr, FALSE);
    // The editor stays open: what is typed next is a new edit of the cell.
    owner_.EditorOpened(editor_column_, editor_row_);
    return true;
  }
  if (key == VK_LEFT || key == VK_RIGHT || key == VK_HOME || key == VK_END) {
    // Inside the text these keys move the caret; at its ends they move on.
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(editor_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const DWORD length = static_cast<DWORD>(GetWindowTextLengthW(editor_));
    const bool at_start = start == 0 && end == 0;
    const bool at_end = start == length && end == length;
    if ((key == VK_LEFT && !at_start) || (key == VK_RIGHT && !at_end)) return false;
    if ((key == VK_HOME || key == VK_END) && !Ctrl()) return false;
  }
  return MoveByKey(key);
}

LRESULT CALLBACK StringGrid::EditorProc(HWND editor, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                        DWORD_PTR data) {
  auto* grid = reinterpret_cast<StringGrid*>(data);
  switch (message) {
    case WM_LBUTTONDOWN: {
      // The editor covers the current cell, so a click on that cell lands
      // here; the owner hears of it as of any click (it may open a picker).
      const LRESULT result = DefSubclassProc(editor, message, wparam, lparam);
      if (grid->editor_column_ >= 0) grid->owner_.CellClicked(grid->editor_column_, grid->editor_row_);
      return result;
    }
    case WM_KEYDOWN:
      if (grid->HandleEditorKey(wparam)) return 0;
      [[fallthrough]];
    case WM_CHAR:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
    case EM_REPLACESEL:
      if (message == WM_CHAR && (wparam == L'\t' || wparam == L'\r' || wparam == 0x1b)) return 0;
      if (!grid->editor_updating_) grid->editor_selection_ = static_cast<DWORD>(SendMessageW(editor, EM_GETSEL, 0, 0));
      break;
  }
  return DefSubclassProc(editor, message, wparam, lparam);
}

// ---- owner's changes ----

void StringGrid::RowsChanged() {
  heights_.resize(static_cast<std::size_t>(std::max(owner_.RowCount(), 1)), default_height_);
  const int last_row = std::max(owner_.RowCount() - 1, 1);
  if (row_ > last_row) row_ = last_row;
  anchor_column_ = column_;
  anchor_row_ = row_;
  // The cell under the editor holds another row's text now: a new edit.
  editor_column_ = editor_row_ = -1;
  UpdateScrollBars();
  ScrollTo(top_row_, left_column_);
  MakeVisible(column_, row_);
}

void StringGrid::TextChanged() {
  // The editor shows what its cell now holds; its edit goes on.
  if (editor_column_ >= 0) {
    const std::wstring text = owner_.CellText(editor_column_, editor_row_);
    if (text != editor_text_) {
      editor_text_ = text;
      editor_updating_ = true;
      SetWindowTextW(editor_, text.c_str());
      SendMessageW(editor_, EM_SETSEL, text.size(), text.size());
      editor_updating_ = false;
    }
  }
  InvalidateRect(window_, nullptr, FALSE);
}

void StringGrid::SetFont(HFONT font) {
  font_ = font;
  SendMessageW(editor_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  InvalidateRect(window_, nullptr, FALSE);
}

void StringGrid::ChangeDpi(UINT dpi) {
  const auto rescale = [&](int size) { return MulDiv(size, static_cast<int>(dpi), static_cast<int>(dpi_)); };
  for (int& width : widths_) width = rescale(width);
  for (int& height : heights_) height = rescale(height);
  default_height_ = rescale(default_height_);
  dpi_ = dpi;
  UpdateScrollBars();
  PlaceEditor();
  InvalidateRect(window_, nullptr, FALSE);
  owner_.CellsMoved();
}
