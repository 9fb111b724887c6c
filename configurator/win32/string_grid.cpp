#include "string_grid.h"

#include "dpi_scaling.h"
#include "utf16_text.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace ostrel::configurator {

namespace {

constexpr int kEditorId = 1;
// How near a line the pointer must be to size the column or row before it.
constexpr int kBorderReach = 3;
constexpr int kWheelRows = 3;
// Text starts this far inside its cell, as in the cell editor.
constexpr int kTextInset = 2;

void FillRectWith(HDC dc, const RECT& rect, COLORREF colour) {
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

bool Ctrl() { return GetKeyState(VK_CONTROL) < 0; }
bool Shift() { return GetKeyState(VK_SHIFT) < 0; }

std::vector<int> ColumnWidths(const GridLayout& layout) {
  return {layout.column_widths.begin(), layout.column_widths.end()};
}

// A device context of the window with a font in it, for measuring text.
class TextDc {
 public:
  TextDc(HWND window, HFONT font) : window_(window), dc_(GetDC(window)) {
    old_font_ = SelectObject(dc_, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
  }
  ~TextDc() {
    SelectObject(dc_, old_font_);
    ReleaseDC(window_, dc_);
  }
  TextDc(const TextDc&) = delete;
  TextDc& operator=(const TextDc&) = delete;
  HDC Dc() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ old_font_;
};

TextWidth WidthIn(HDC dc) {
  return [dc](std::string_view text) {
    const std::wstring wide = Utf16FromUtf8(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return static_cast<int>(size.cx);
  };
}

}  // namespace

// ---- one direction ----

int StringGrid::Axis::Size(int item) const {
  return item >= 0 && item < Count() ? sizes_[static_cast<std::size_t>(item)] : default_size_;
}

void StringGrid::Axis::SetCount(int count) { sizes_.resize(static_cast<std::size_t>(count), default_size_); }

void StringGrid::Axis::SetSize(int item, int size) {
  if (item >= Count()) SetCount(item + 1);
  sizes_[static_cast<std::size_t>(item)] = size;
}

void StringGrid::Axis::Move(int from, int to) {
  if (std::max(from, to) >= Count()) SetCount(std::max(from, to) + 1);
  const int size = sizes_[static_cast<std::size_t>(from)];
  sizes_.erase(sizes_.begin() + from);
  sizes_.insert(sizes_.begin() + to, size);
}

void StringGrid::Axis::ChangeDpi(UINT from, UINT to) {
  const auto rescale = [&](int size) { return MulDiv(size, static_cast<int>(to), static_cast<int>(from)); };
  for (int& size : sizes_) size = rescale(size);
  default_size_ = rescale(default_size_);
}

int StringGrid::Axis::Start(int item) const {
  if (item == 0) return 0;
  if (item < first_) return -1;
  int position = Size(0) + 1;
  for (int i = first_; i < item; ++i) position += Size(i) + 1;
  return position;
}

int StringGrid::Axis::Shown(int extent, bool whole_only) const {
  int count = 0;
  int position = Size(0) + 1;
  for (int i = first_; i < Count() && position < extent; ++i) {
    position += Size(i) + 1;
    if (whole_only && position - 1 > extent) break;
    ++count;
  }
  return count;
}

bool StringGrid::Axis::ScrollTo(int first, int extent) {
  // The last items fill the view rather than leave space after them.
  int last_first = std::max(Count() - 1, 1);
  for (int used = Size(last_first) + 1; last_first > 1 && used + Size(last_first - 1) + 1 <= extent - (Size(0) + 1);
       --last_first) {
    used += Size(last_first - 1) + 1;
  }
  first = std::clamp(first, 1, last_first);
  return std::exchange(first_, first) != first;
}

int StringGrid::Axis::FirstShowing(int item, int extent) const {
  if (item < 1) return first_;
  int first = std::min(first_, item);
  // Scroll on until the item's closing line is in view.
  while (first < item) {
    int position = Size(0) + 1;
    for (int i = first; i <= item; ++i) position += Size(i) + 1;
    if (position - 1 <= extent) break;
    ++first;
  }
  return first;
}

StringGrid::Axis::Hit StringGrid::Axis::HitTest(int position, int extent, int reach) const {
  Hit hit;
  int best = reach + 1;
  for (int i = 0; i < Count(); ++i) {
    const int start = Start(i);
    if (start < 0) continue;
    if (start > extent) break;
    const int end = start + Size(i);
    if (position >= start && position <= end) hit.item = i;
    const int distance = std::abs(position - end);
    if (distance <= best) {
      best = distance;
      hit.border = i;
    }
  }
  if (best > reach) hit.border = -1;
  return hit;
}

// ---- the window ----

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

StringGrid::StringGrid(StringGridOwner& owner, const GridLayout& layout, UINT dpi)
    : owner_(owner),
      editor_(*this, kEditorId),
      dpi_(dpi),
      axes_{Axis(ColumnWidths(layout), layout.default_column_width), Axis({}, layout.row_height)},
      text_margins_(layout.text_margins) {}

HWND StringGrid::Create(HWND parent, int id) {
  // The pickers lie over the grid as its siblings; the grid draws around them.
  return CreateOwnWindow(WS_EX_CLIENTEDGE, kClassName, L"",
                         WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                         parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)));
}

int StringGrid::Extent(Direction direction) const {
  RECT client;
  GetClientRect(window_, &client);
  return direction == kColumns ? client.right : client.bottom;
}

LRESULT StringGrid::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      editor_.Create(window_);
      CreateTip();
      axes_[kRows].SetCount(std::max(owner_.RowCount(), 1));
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
      ScrollTo({axes_[kColumns].First(), axes_[kRows].First()});
      return 0;
    case WM_VSCROLL:
      Scroll(kRows, LOWORD(wparam));
      return 0;
    case WM_HSCROLL:
      Scroll(kColumns, LOWORD(wparam));
      return 0;
    case WM_MOUSEWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
      ScrollTo({axes_[kColumns].First(), axes_[kRows].First() - notches * kWheelRows});
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      const auto hit = HitTest(point);
      if (hit[kRows].item == 0 && hit[kColumns].border >= 1) {
        FitColumn(hit[kColumns].border);
        return 0;
      }
      MouseDown(point, (wparam & MK_SHIFT) != 0);
      return 0;
    }
    case WM_LBUTTONDOWN:
      MouseDown({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}, (wparam & MK_SHIFT) != 0);
      return 0;
    case WM_MOUSEMOVE:
      TipFollows({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      MouseMove({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return 0;
    case WM_NOTIFY: {
      auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lparam);
      if (tip->hdr.hwndFrom == tip_ && tip->hdr.code == TTN_GETDISPINFOW) {
        // The editor covers the current cell and has a tool of its own.
        const bool over_editor = tip->hdr.idFrom == reinterpret_cast<UINT_PTR>(editor_.Window());
        const std::optional<CellPos> cell = over_editor ? editor_.Cell() : tip_cell_;
        tip_text_ = cell ? TipOf(*cell) : std::wstring();
        tip->lpszText = tip_text_.data();
        return 0;
      }
      break;
    }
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
      if (editor_.Visible()) SetFocus(editor_.Window());
      return 0;
    case WM_KEYDOWN:
      if (MoveByKey(wparam)) return 0;
      break;
    case WM_CHAR:
      // A key typed while the grid itself has the focus goes to the editor.
      if (editor_.Visible()) {
        SetFocus(editor_.Window());
        SendMessageW(editor_.Window(), WM_CHAR, wparam, lparam);
      }
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lparam) == editor_.Window()) editor_.Notified(HIWORD(wparam));
      return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

// ---- tips ----

void StringGrid::CreateTip() {
  tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
  for (HWND over : {window_, editor_.Window()}) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(over);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  // A width makes the tip break its text at its line breaks.
  SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, ScaleForDpi(480, dpi_));
  SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
}

// A tip with no text does not show.
std::wstring StringGrid::TipOf(CellPos cell) const {
  if (cell.column == 0) return cell.row > 0 ? owner_.FixedCellTip(cell.row) : std::wstring();
  const TextDc dc(window_, font_);
  const std::wstring cut = Utf16FromUtf8(Fitted(cell, dc.Dc()).tip);
  return cell.row == 0 ? owner_.HeaderTip(cell.column, cut) : cut;
}

FittedText StringGrid::Fitted(CellPos cell, HDC dc) const {
  const std::wstring text = owner_.CellText(cell);
  return FitText(Utf8FromUtf16(text), axes_[kColumns].Size(order_.PlaceOf(cell.column)) - 2 * kTextInset, WidthIn(dc));
}

void StringGrid::TipFollows(POINT point) {
  const auto hit = HitTest(point);
  std::optional<CellPos> cell;
  if (hit[kColumns].item >= 0 && hit[kRows].item >= 0) cell = CellPos{order_.FieldAt(hit[kColumns].item), hit[kRows].item};
  if (cell == tip_cell_) return;
  tip_cell_ = cell;
  // Another cell, another text: the tip asks again when it next shows.
  SendMessageW(tip_, TTM_POP, 0, 0);
}

void StringGrid::FitColumn(int place) {
  const int field = order_.FieldAt(place);
  std::vector<std::string> texts;
  for (int row = 0; row < owner_.RowCount(); ++row) texts.push_back(Utf8FromUtf16(owner_.CellText({field, row})));
  const TextDc dc(window_, font_);
  axes_[kColumns].SetSize(place, FittedColumnWidth(texts, text_margins_, WidthIn(dc.Dc())));
  SizesChanged();
}

void StringGrid::FixedCellsChanged() {
  RECT column{0, 0, axes_[kColumns].Size(0) + 1, Extent(kRows)};
  InvalidateRect(window_, &column, FALSE);
  if (tip_cell_ && tip_cell_->column == 0) SendMessageW(tip_, TTM_UPDATE, 0, 0);
}

// ---- geometry ----

RECT StringGrid::CellRect(CellPos cell) const {
  const int place = order_.PlaceOf(cell.column);
  const int left = cell.column >= 0 && cell.column < kColumnCount ? axes_[kColumns].Start(place) : -1;
  const int top = cell.row >= 0 && cell.row < owner_.RowCount() ? axes_[kRows].Start(cell.row) : -1;
  if (left < 0 || top < 0) return {};
  return {left, top, left + axes_[kColumns].Size(place), top + axes_[kRows].Size(cell.row)};
}

void StringGrid::SetColumnOrder(const ColumnOrder& order) {
  Axis& columns = axes_[kColumns];
  std::array<int, kColumnCount> widths{};
  for (int field = 1; field < kColumnCount; ++field) widths[field] = columns.Size(order_.PlaceOf(field));
  order_ = order;
  for (int field = 1; field < kColumnCount; ++field) columns.SetSize(order_.PlaceOf(field), widths[field]);
  SizesChanged();
}

std::array<StringGrid::Axis::Hit, 2> StringGrid::HitTest(POINT point) const {
  const int reach = ScaleForDpi(kBorderReach, dpi_);
  std::array<Axis::Hit, 2> hit;
  for (Direction d : kDirections) hit[d] = axes_[d].HitTest(Along(point, d), Extent(d), reach);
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

  // The fixed item and the scrolled ones that begin inside the window.
  std::array<std::vector<int>, 2> shown;
  for (Direction d : kDirections) {
    const Axis& axis = axes_[d];
    shown[d].push_back(0);
    for (int i = axis.First(); i < axis.Count() && axis.Start(i) < Extent(d); ++i) shown[d].push_back(i);
  }
  for (int r : shown[kRows]) {
    for (int place : shown[kColumns]) {
      const CellPos cell{order_.FieldAt(place), r};
      const RECT rect = CellRect(cell);
      RECT with_lines{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
      RECT visible;
      if (IntersectRect(&visible, &with_lines, &update)) PaintCell(dc, cell, rect);
    }
  }
  BitBlt(window_dc, update.left, update.top, update.right - update.left, update.bottom - update.top, dc, update.left,
         update.top, SRCCOPY);
  SelectObject(dc, old_font);
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

void StringGrid::PaintCell(HDC dc, CellPos cell, const RECT& rect) {
  const bool fixed = cell.column == 0 || cell.row == 0;
  const bool current = cell == current_;
  // The current row's fixed cell is marked, so the row stays easy to find
  // after rows move or are deleted.
  const bool current_row_marker = cell.column == 0 && cell.row == current_.row && cell.row != 0;
  COLORREF background = GetSysColor(COLOR_WINDOW);
  COLORREF foreground = GetSysColor(COLOR_WINDOWTEXT);
  // A data row's fixed cell may carry a colour of its own: its line's state.
  const std::optional<COLORREF> own =
      cell.column == 0 && cell.row > 0 ? owner_.FixedCellColour(cell.row) : std::nullopt;
  if (fixed) {
    background = own ? *own : current_row_marker ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
    foreground = GetSysColor(COLOR_BTNTEXT);
  } else if (InSelection(cell) && !current) {
    background = GetSysColor(COLOR_HIGHLIGHT);
    foreground = GetSysColor(COLOR_HIGHLIGHTTEXT);
  }
  FillRectWith(dc, rect, background);
  if (own && current_row_marker) {
    // The current row stays marked: a frame inside the coloured cell.
    const int width = ScaleForDpi(2, dpi_);
    const COLORREF mark = GetSysColor(COLOR_HIGHLIGHT);
    FillRectWith(dc, {rect.left, rect.top, rect.right, rect.top + width}, mark);
    FillRectWith(dc, {rect.left, rect.bottom - width, rect.right, rect.bottom}, mark);
    FillRectWith(dc, {rect.left, rect.top, rect.left + width, rect.bottom}, mark);
    FillRectWith(dc, {rect.right - width, rect.top, rect.right, rect.bottom}, mark);
  }
  const COLORREF line = fixed ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_3DLIGHT);
  FillRectWith(dc, {rect.right, rect.top, rect.right + 1, rect.bottom + 1}, line);
  FillRectWith(dc, {rect.left, rect.bottom, rect.right + 1, rect.bottom + 1}, line);

  const std::wstring text = Utf16FromUtf8(Fitted(cell, dc).text);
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

// The range is the rectangle on the screen between its corners.
bool StringGrid::InSelection(CellPos cell) const {
  const int place = order_.PlaceOf(cell.column);
  const int current = order_.PlaceOf(current_.column);
  const int anchor = order_.PlaceOf(anchor_.column);
  return place >= std::min(current, anchor) && place <= std::max(current, anchor) &&
         cell.row >= std::min(current_.row, anchor_.row) && cell.row <= std::max(current_.row, anchor_.row);
}

// ---- scrolling ----

void StringGrid::UpdateScrollBars() {
  for (Direction d : kDirections) {
    const Axis& axis = axes_[d];
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 1;
    info.nMax = std::max(axis.Count() - 1, 1);
    info.nPage = static_cast<UINT>(std::max(axis.Shown(Extent(d), true), 1));
    info.nPos = axis.First();
    SetScrollInfo(window_, d == kColumns ? SB_HORZ : SB_VERT, &info, TRUE);
  }
}

void StringGrid::Scroll(Direction direction, int request) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(window_, direction == kColumns ? SB_HORZ : SB_VERT, &info);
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
  CellPos first{axes_[kColumns].First(), axes_[kRows].First()};
  (direction == kColumns ? first.column : first.row) = position;
  ScrollTo(first);
}

void StringGrid::ScrollTo(CellPos first) {
  bool moved = false;
  for (Direction d : kDirections) moved = axes_[d].ScrollTo(Along(first, d), Extent(d)) || moved;
  UpdateScrollBars();
  PlaceEditor();
  InvalidateRect(window_, nullptr, FALSE);
  if (moved) owner_.CellsMoved();
}

void StringGrid::MakeVisible(CellPos cell) {
  ScrollTo({axes_[kColumns].FirstShowing(order_.PlaceOf(cell.column), Extent(kColumns)),
            axes_[kRows].FirstShowing(cell.row, Extent(kRows))});
}

void StringGrid::SizesChanged() {
  UpdateScrollBars();
  PlaceEditor();
  InvalidateRect(window_, nullptr, FALSE);
  owner_.CellsMoved();
}

// ---- mouse ----

bool StringGrid::SetCursorForPoint(POINT point) {
  const auto hit = HitTest(point);
  for (Direction d : kDirections) {
    // A line in the other direction's header sizes the item before it.
    if ((drag_ == Drag::kSize && drag_direction_ == d) ||
        (drag_ == Drag::kNone && hit[Across(d)].item == 0 && hit[d].border >= 0)) {
      SetCursor(LoadCursorW(nullptr, d == kColumns ? IDC_SIZEWE : IDC_SIZENS));
      return true;
    }
  }
  return false;
}

void StringGrid::MouseDown(POINT point, bool shift) {
  SetFocus(window_);
  const auto hit = HitTest(point);
  drag_ = Drag::kNone;
  // In a header, a line sizes the column or row before it, and anything else
  // drags the column or row.
  for (Direction d : kDirections) {
    if (drag_ == Drag::kNone && hit[Across(d)].item == 0 && hit[d].border >= 0) {
      drag_ = Drag::kSize;
      drag_direction_ = d;
      drag_index_ = hit[d].border;
      drag_origin_ = Along(point, d);
      drag_start_size_ = axes_[d].Size(drag_index_);
    }
  }
  for (Direction d : kDirections) {
    if (drag_ == Drag::kNone && hit[Across(d)].item == 0 && hit[d].item >= 1) {
      drag_ = Drag::kMove;
      drag_direction_ = d;
      drag_index_ = hit[d].item;
    }
  }
  if (drag_ == Drag::kNone && hit[kColumns].item >= 1 && hit[kRows].item >= 1) {
    drag_ = Drag::kSelect;
    const CellPos cell{order_.FieldAt(hit[kColumns].item), hit[kRows].item};
    SelectByOperator(cell, shift);
    pressed_cell_ = shift ? std::nullopt : std::optional<CellPos>(cell);
  }
  if (drag_ != Drag::kNone) SetCapture(window_);
}

void StringGrid::MouseMove(POINT point) {
  if (drag_ == Drag::kSize) {
    axes_[drag_direction_].SetSize(drag_index_,
                                   std::max(0, drag_start_size_ + Along(point, drag_direction_) - drag_origin_));
    SizesChanged();
  } else if (drag_ == Drag::kSelect) {
    const auto hit = HitTest(point);
    const CellPos cell{order_.FieldAt(hit[kColumns].item), hit[kRows].item};
    if (cell.column >= 1 && cell.row >= 1 && cell != anchor_) {
      anchor_ = cell;
      InvalidateRect(window_, nullptr, FALSE);
    }
  }
}

void StringGrid::MouseUp(POINT point) {
  const Drag drag = std::exchange(drag_, Drag::kNone);
  ReleaseCapture();
  if (drag == Drag::kSelect) {
    // A click is a press and a release on one cell; a picker opening its
    // list on the press would take the release for a choice.
    const auto hit = HitTest(point);
    const CellPos cell{order_.FieldAt(hit[kColumns].item), hit[kRows].item};
    if (pressed_cell_ == cell) owner_.CellClicked(cell);
    pressed_cell_.reset();
    return;
  }
  if (drag != Drag::kMove) return;
  const int to = HitTest(point)[drag_direction_].item;
  if (to < 1 || to == drag_index_) return;
  // The owner shows the columns in their new order, each with its width.
  if (drag_direction_ == kColumns) {
    owner_.ColumnDragged(drag_index_, to);
    return;
  }
  // The height travels with the row, as its header does.
  axes_[kRows].Move(drag_index_, to);
  owner_.RowDragged(drag_index_, to);
  InvalidateRect(window_, nullptr, FALSE);
}

// ---- current cell ----

void StringGrid::SelectByOperator(CellPos cell, bool extend) {
  if (extend) {
    anchor_ = cell;
    MakeVisible(cell);
    InvalidateRect(window_, nullptr, FALSE);
    return;
  }
  const bool moved = cell != current_;
  SetCurrentCell(cell);
  if (moved) owner_.CurrentCellChanged(cell);
  if (owner_.EditsInPlace(current_)) {
    FocusCurrentCell();
  } else if (GetFocus() == editor_.Window()) {
    SetFocus(window_);
  }
}

void StringGrid::SetCurrentCell(CellPos cell) {
  const HWND focus = GetFocus();
  const bool focused = focus == window_ || focus == editor_.Window();
  if (cell != current_) CloseEditor();
  current_ = anchor_ = cell;
  MakeVisible(cell);
  PlaceEditor();
  InvalidateRect(window_, nullptr, FALSE);
  // Typing goes on in the new cell.
  if (focused) SetFocus(editor_.Visible() ? editor_.Window() : window_);
}

void StringGrid::FocusCurrentCell() {
  PlaceEditor();
  SetFocus(editor_.Visible() ? editor_.Window() : window_);
}

bool StringGrid::MoveByKey(WPARAM key) {
  const int last_row = owner_.RowCount() - 1;
  if (last_row < 1) return false;
  const bool shift = Shift();
  const CellPos from = shift ? anchor_ : current_;
  CellPos to = from;
  auto repeat = [this](CellPos cell, KeyMove move, int times) {
    for (int i = 0; i < times; ++i) {
      const CellPos next = owner_.KeyTarget(cell, move);
      if (next == cell) break;
      cell = next;
    }
    return cell;
  };
  switch (key) {
    case VK_LEFT:
      to = owner_.KeyTarget(from, KeyMove::kLeft);
      break;
    case VK_RIGHT:
      to = owner_.KeyTarget(from, KeyMove::kRight);
      break;
    case VK_UP:
      to = owner_.KeyTarget(from, KeyMove::kUp);
      break;
    case VK_DOWN:
      to = owner_.KeyTarget(from, KeyMove::kDown);
      break;
    case VK_PRIOR:
      to = repeat(from, KeyMove::kUp, std::max(axes_[kRows].Shown(Extent(kRows), true), 1));
      break;
    case VK_NEXT:
      to = repeat(from, KeyMove::kDown, std::max(axes_[kRows].Shown(Extent(kRows), true), 1));
      break;
    case VK_HOME:
      to = repeat(from, KeyMove::kLeft, kColumnCount);
      if (Ctrl()) to = repeat(to, KeyMove::kUp, last_row);
      break;
    case VK_END:
      to = repeat(from, KeyMove::kRight, kColumnCount);
      if (Ctrl()) to = repeat(to, KeyMove::kDown, last_row);
      break;
    case VK_TAB: {
      const CellPos next = owner_.KeyTarget(current_, shift ? KeyMove::kPrevious : KeyMove::kNext);
      if (next != current_) SelectByOperator(next, false);
      return true;
    }
    default:
      return false;
  }
  if (to != from) SelectByOperator(to, shift);
  return true;
}

// ---- cell editor ----

void StringGrid::PlaceEditor() {
  if (editor_.Window() == nullptr) return;
  const RECT rect = CellRect(current_);
  if (current_.column < 1 || current_.row < 1 || IsRectEmpty(&rect) || !owner_.EditsInPlace(current_)) {
    CloseEditor();
    return;
  }
  if (editor_.Cell() != current_) {
    if (editor_.Cell()) owner_.EditorClosed();
    owner_.EditorOpened(current_);
    editor_.Open(current_, owner_.CellText(current_));
  }
  editor_.Place(rect);
}

void StringGrid::CloseEditor() {
  if (editor_.Cell()) owner_.EditorClosed();
  editor_.Close();
}

std::wstring StringGrid::EditorTextChanged(CellPos cell, const std::wstring& before, const std::wstring& after) {
  const std::wstring kept = owner_.EditTextChanged(cell, before, after);
  const RECT rect = CellRect(cell);
  InvalidateRect(window_, &rect, FALSE);
  return kept;
}

std::wstring StringGrid::EditorCancelled(CellPos cell, const std::wstring& original) {
  const std::wstring text = owner_.EditCancelled(cell, original);
  InvalidateRect(window_, nullptr, FALSE);
  // The editor stays open: what is typed next is a new edit of the cell.
  owner_.EditorOpened(cell);
  return text;
}

// ---- owner's changes ----

void StringGrid::RowsChanged() {
  axes_[kRows].SetCount(std::max(owner_.RowCount(), 1));
  const int last_row = std::max(owner_.RowCount() - 1, 1);
  if (current_.row > last_row) current_.row = last_row;
  anchor_ = current_;
  // The cell under the editor holds another row's text now: a new edit.
  editor_.Forget();
  UpdateScrollBars();
  ScrollTo({axes_[kColumns].First(), axes_[kRows].First()});
  MakeVisible(current_);
}

void StringGrid::TextChanged() {
  // The editor shows what its cell now holds; its edit goes on.
  if (const auto cell = editor_.Cell()) editor_.CellTextChanged(owner_.CellText(*cell));
  InvalidateRect(window_, nullptr, FALSE);
}

void StringGrid::SetFont(HFONT font) {
  font_ = font;
  editor_.SetFont(font);
  InvalidateRect(window_, nullptr, FALSE);
}

void StringGrid::ChangeDpi(UINT dpi) {
  for (Axis& axis : axes_) axis.ChangeDpi(dpi_, dpi);
  text_margins_ = MulDiv(text_margins_, static_cast<int>(dpi), static_cast<int>(dpi_));
  dpi_ = dpi;
  SizesChanged();
}

}  // namespace ostrel::configurator
