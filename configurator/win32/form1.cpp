#include "form1.h"

#include "control/control_stream.h"
#include "dpi_scaling.h"
#include "fitted_text.h"
#include "monitor_target.h"
#include "monitor_texts.h"
#include "monitor_window.h"
#include "operator_texts.h"
#include "resources/resource_ids.h"
#include "scan_window.h"
#include "serial_ports.h"
#include "status_bar.h"
#include "table_file.h"
#include "utf16_text.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

namespace ostrel::configurator {

namespace {

constexpr const wchar_t* kClassName = L"TForm1";

// The font's height in pixels at 96 DPI (8 point).
constexpr int kFontHeight = 11;
constexpr int kFontPoints = 8;

// The window's stated place, whatever the DPI; Placed keeps it on the screen.
constexpr POINT kPosition{kWindowLayout.position.x, kWindowLayout.position.y};

enum ControlId : int { kToolBarId = 100, kGridId, kStatusBarId, kKindPickerId, kPortPickerId, kLinePickerId };
enum Command : int { kAddRow = 200, kDeleteRow, kSave, kApply, kMonitor, kScan };
// Positions of the pictures in the toolbar's strips.
enum Picture : int { kDeleteRowPicture, kAddRowPicture, kSavePicture, kApplyPicture, kMonitorPicture, kScanPicture };

// The worker of the service channel has completions ready.
constexpr UINT kServiceAnswered = WM_APP + 1;
// The service's state is asked about once a second while the window is open.
constexpr UINT_PTR kLiveTimer = 1;
constexpr UINT kLiveRefreshMs = 1000;

// The picture strip drawn for the size nearest to, and not below, size.
int ToolbarStrip(int size) {
  for (int strip : {IDB_TOOLBAR_32, IDB_TOOLBAR_40, IDB_TOOLBAR_48}) {
    if (strip >= size) return strip;
  }
  return IDB_TOOLBAR_64;
}

std::vector<std::wstring> Utf16Items(const std::vector<std::string>& items) {
  std::vector<std::wstring> wide;
  for (const std::string& item : items) wide.push_back(Utf16FromUtf8(item));
  return wide;
}

}  // namespace

void TForm1::RegisterClass(HINSTANCE instance) { RegisterOwnClass(instance, kClassName); }

TForm1::TForm1(std::filesystem::path table_file)
    : dpi_(DpiForPoint(kPosition)),
      layout_(kWindowLayout.Scaled(static_cast<int>(dpi_))),
      controller_({table_file, &code_page_, SerialDevicesPresent, TableEncoding::kLegacy}, *this, prompts_),
      // The worker only posts; the window delivers on its own thread. A post
      // to a window already gone is dropped by the system.
      channel_(&ostrel::platform::CallService, [this] { PostMessageW(window_, kServiceAnswered, 0, 0); }),
      live_(controller_, code_page_, std::move(table_file), channel_, *this, *this, prompts_),
      grid_(*this, layout_.grid, dpi_),
      kind_picker_(*this, kKindPickerId),
      port_picker_(*this, kPortPickerId),
      line_picker_(*this, kLinePickerId, true) {
  controller_.Document().SetObserver(this);
}

TForm1::~TForm1() {
  controller_.Document().SetObserver(nullptr);
  if (font_ != nullptr) DeleteObject(font_);
  if (toolbar_images_ != nullptr) ImageList_Destroy(toolbar_images_);
}

LayoutRect TForm1::Placed() const {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint(kPosition, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  return PlaceWindow(kWindowLayout.position, layout_.outer_size,
                     {work.left, work.top, work.right - work.left, work.bottom - work.top});
}

void TForm1::Show(int show_command) {
  const LayoutRect placed = Placed();
  CreateOwnWindow(0, kClassName, Utf16FromUtf8(operator_texts::kCaption).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                  placed.left, placed.top, placed.width, placed.height, nullptr, nullptr);
  // The monitor the window landed on decides its DPI.
  const UINT dpi = DpiForWindow(window_);
  if (dpi != dpi_) {
    ApplyDpi(dpi);
    const LayoutRect again = Placed();
    SetWindowPos(window_, nullptr, again.left, again.top, again.width, again.height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(window_, show_command);
  UpdateWindow(window_);
  controller_.Start();
  live_.GridChanged();
  live_.Tick();
  SetTimer(window_, kLiveTimer, kLiveRefreshMs, nullptr);
}

LRESULT TForm1::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      prompts_.SetOwner(window_);
      CreateChildren();
      ApplyDpi(dpi_);
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_DPICHANGED:
      ApplyDpi(HIWORD(wparam));
      TakeSuggestedRect(window_, lparam);
      return 0;
    case WM_COMMAND:
      Command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_TIMER:
      if (wparam == kLiveTimer) live_.Tick();
      return 0;
    case kServiceAnswered:
      channel_.DeliverCompletions();
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      if (header->code == TTN_GETDISPINFOW) {
        auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lparam);
        const auto index = static_cast<std::size_t>(tip->hdr.idFrom - kAddRow);
        if (index < std::size(hints_)) tip->lpszText = hints_[index].data();
        return 0;
      }
      break;
    }
    case WM_SETFOCUS:
      // Coming back to the window: to the picker if one is open, else the grid.
      if (kind_picker_.Visible()) {
        SetFocus(kind_picker_.Window());
      } else if (port_picker_.Visible()) {
        SetFocus(port_picker_.Window());
      } else if (line_picker_.Visible()) {
        SetFocus(line_picker_.Window());
      } else {
        grid_.FocusCurrentCell();
      }
      return 0;
    case WM_CLOSE:
      if (controller_.CloseRequested()) DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      KillTimer(window_, kLiveTimer);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void TForm1::CreateChildren() {
  CreateToolbar();
  grid_.Create(window_, kGridId);
  kind_picker_.Create(window_);
  port_picker_.Create(window_);
  line_picker_.Create(window_);
  port_picker_.SetPartner(&line_picker_);
  line_picker_.SetPartner(&port_picker_);
  status_bar_ =
      CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, window_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)), GetModuleHandleW(nullptr), nullptr);
  // The status bar's own tips show only for a text the bar itself cut off;
  // its parts' texts come cut off already, so they have tips of their own.
  status_tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  for (UINT_PTR part = 0; part < std::size(status_texts_); ++part) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = status_bar_;
    tool.uId = part;
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(status_tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  SendMessageW(status_tip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
}

void TForm1::CreateToolbar() {
  toolbar_ = CreateWindowExW(
      0, TOOLBARCLASSNAMEW, L"",
      WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0, 0,
      0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kToolBarId)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  hints_[0] = Utf16FromUtf8(operator_texts::kAddRowHint);
  hints_[1] = Utf16FromUtf8(operator_texts::kDeleteRowHint);
  hints_[2] = Utf16FromUtf8(operator_texts::kSaveHint);
  hints_[3] = Utf16FromUtf8(live_texts::ApplyHint(ApplyBlock::kAsking));
  hints_[4] = Utf16FromUtf8(monitor_texts::kMonitorHint);
  hints_[5] = Utf16FromUtf8(ScanHint({}));
  const TBBUTTON buttons[] = {
      {kAddRowPicture, kAddRow, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {kDeleteRowPicture, kDeleteRow, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {kSavePicture, kSave, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      // Off until the service answers.
      {kApplyPicture, kApply, 0, BTNS_BUTTON, {}, 0, 0},
      {kMonitorPicture, kMonitor, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {kScanPicture, kScan, 0, BTNS_BUTTON, {}, 0, 0},
  };
  SendMessageW(toolbar_, TB_ADDBUTTONSW, std::size(buttons), reinterpret_cast<LPARAM>(buttons));
}

void TForm1::ApplyDpi(UINT dpi) {
  const UINT old_dpi = dpi_;
  dpi_ = dpi;
  layout_ = kWindowLayout.Scaled(static_cast<int>(dpi));

  // "MS Sans Serif" is a bitmap font drawn for 96 DPI; at other DPIs the
  // system's dialog font of the same point size stands in for it.
  HFONT font =
      CreateFontW(dpi == kBaseDpi ? -kFontHeight : -MulDiv(kFontPoints, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL,
                  FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  DEFAULT_PITCH | FF_SWISS, dpi == kBaseDpi ? L"MS Sans Serif" : L"MS Shell Dlg");
  grid_.SetFont(font);
  kind_picker_.SetFont(font);
  port_picker_.SetFont(font);
  line_picker_.SetFont(font);
  SendMessageW(status_bar_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
  HDC dc = GetDC(window_);
  HGDIOBJ old_font = SelectObject(dc, font_);
  SIZE digit{};
  GetTextExtentPoint32W(dc, L"0", 1, &digit);
  SelectObject(dc, old_font);
  ReleaseDC(window_, dc);
  digit_width_ = digit.cx;

  const int strip = ToolbarStrip(layout_.toolbar.picture);
  HIMAGELIST images = ImageList_Create(strip, strip, ILC_COLOR32, 6, 0);
  auto* bitmap = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(strip), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ImageList_Add(images, bitmap, nullptr);
  DeleteObject(bitmap);
  SendMessageW(toolbar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  if (toolbar_images_ != nullptr) ImageList_Destroy(toolbar_images_);
  toolbar_images_ = images;
  SendMessageW(toolbar_, TB_SETBUTTONSIZE, 0, MAKELPARAM(layout_.toolbar.button.width, layout_.toolbar.button.height));

  if (old_dpi != dpi) grid_.ChangeDpi(dpi);
  Layout();
}

void TForm1::Layout() {
  if (toolbar_ == nullptr) return;
  RECT client;
  GetClientRect(window_, &client);
  const int toolbar_height = layout_.toolbar.height;
  SetWindowPos(toolbar_, nullptr, 0, 0, client.right, toolbar_height, SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  ShowStatusParts();
  RECT status;
  GetWindowRect(status_bar_, &status);
  const int status_height = status.bottom - status.top;
  SetWindowPos(grid_.Window(), nullptr, 0, toolbar_height, client.right,
               std::max<int>(client.bottom - toolbar_height - status_height, 0), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::Command(WORD id, WORD code) {
  switch (id) {
    case kAddRow:
      controller_.AddRowPressed();
      break;
    case kDeleteRow:
      controller_.DeleteRowPressed();
      break;
    case kSave:
      controller_.SavePressed();
      live_.GridChanged();
      break;
    case kApply:
      live_.ApplyPressed();
      break;
    case kMonitor:
      OpenMonitor();
      break;
    case kScan:
      OpenScan();
      break;
    case kKindPickerId:
      kind_picker_.Notified(code);
      break;
    case kPortPickerId:
      port_picker_.Notified(code);
      break;
    case kLinePickerId:
      line_picker_.Notified(code);
      break;
  }
}

// ---- GridView ----

void TForm1::ShowCurrentCell(std::optional<CellPos> cell) {
  if (cell) {
    grid_.SetCurrentCell(*cell);
  } else {
    grid_.SetCurrentCell({1, 0});
  }
}

CellPicker* TForm1::PickerOf(PickerKind kind) { return kind == PickerKind::kKind ? &kind_picker_ : &port_picker_; }

RECT TForm1::PickerPlace(PickerKind kind, CellPos cell_pos) const {
  // The cell's rectangle in the grid, shifted by the grid's place in the window.
  const RECT cell = grid_.CellRect(cell_pos);
  POINT origin{0, 0};
  MapWindowPoints(grid_.Window(), window_, &origin, 1);
  const LayoutRect field =
      PickerField(kind, {cell.left + origin.x, cell.top + origin.y, cell.right - cell.left, cell.bottom - cell.top},
                  layout_.grid);
  return {field.left, field.top, field.left + field.width, field.top + field.height};
}

void TForm1::OpenPicker(const PickerContent& picker) {
  CellPicker* shown = PickerOf(picker.kind);
  CellPicker* other = PickerOf(picker.kind == PickerKind::kKind ? PickerKind::kPort : PickerKind::kKind);
  other->Close();
  picker_cell_ = picker.cell;
  grid_.PlaceEditor();
  // The settings picker first, so that the focus ends in the picker over the cell.
  if (picker.line_items.empty()) {
    line_picker_.Close();
  } else {
    line_picker_.Open(Utf16Items(picker.line_items), Utf16FromUtf8(operator_texts::kLinePicker),
                      PickerPlace(PickerKind::kLine, picker.cell), false);
  }
  shown->Open(Utf16Items(picker.items), Utf16FromUtf8(picker.text), PickerPlace(picker.kind, picker.cell));
  switch (picker.open_list) {
    case OpenList::kItems:
      shown->DropList();
      break;
    case OpenList::kLine:
      line_picker_.DropList();
      break;
    case OpenList::kNone:
      break;
  }
}

void TForm1::ClosePicker() {
  picker_cell_.reset();
  kind_picker_.Close();
  port_picker_.Close();
  line_picker_.Close();
  grid_.FocusCurrentCell();
}

void TForm1::ShowStatus(const std::string& text) {
  status_texts_[0] = text;
  ShowStatusParts();
}

// The editor's messages on the left, the service's state on the right, each
// part as wide as SplitStatusBar gives it and its text fitted into it.
void TForm1::ShowStatusParts() {
  if (status_bar_ == nullptr) return;
  RECT client;
  GetClientRect(window_, &client);
  HDC dc = GetDC(status_bar_);
  HGDIOBJ old_font = SelectObject(dc, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
  const TextWidth measure = [dc](std::string_view text) {
    const std::wstring wide = Utf16FromUtf8(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return static_cast<int>(size.cx);
  };
  // Each part's frame and the room the bar leaves before its text, and the
  // grip in the last part's corner.
  const int beside_text = ScaleForDpi(8, dpi_);
  const int grip = SystemMetricForDpi(SM_CXVSCROLL, dpi_);
  const auto needs = [&](const std::string& text) {
    return text.empty() ? 0 : FittedColumnWidth({text}, beside_text, measure);
  };
  const StatusParts split =
      SplitStatusBar(client.right - grip, needs(status_texts_[0]), needs(status_texts_[1]));
  const int parts[] = {split.message, -1};
  SendMessageW(status_bar_, SB_SETPARTS, std::size(parts), reinterpret_cast<LPARAM>(parts));
  const int widths[] = {split.message, split.state};
  for (int part = 0; part < 2; ++part) {
    const FittedText fitted = FitText(status_texts_[part], widths[part] - beside_text, measure);
    SendMessageW(status_bar_, SB_SETTEXTW, static_cast<WPARAM>(part),
                 reinterpret_cast<LPARAM>(Utf16FromUtf8(fitted.text).c_str()));
    status_tips_[part] = Utf16FromUtf8(fitted.tip);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = status_bar_;
    tool.uId = static_cast<UINT_PTR>(part);
    SendMessageW(status_bar_, SB_GETRECT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(&tool.rect));
    SendMessageW(status_tip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    tool.lpszText = status_tips_[part].data();
    SendMessageW(status_tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  SelectObject(dc, old_font);
  ReleaseDC(status_bar_, dc);
  // A width makes the tip break its text at its line breaks.
  SendMessageW(status_tip_, TTM_SETMAXTIPWIDTH, 0, ScaleForDpi(600, dpi_));
}

void TForm1::ShowColumnOrder(const ColumnOrder& order) { grid_.SetColumnOrder(order); }

bool TForm1::ColumnLegible(int column) const {
  return layout_.grid.ColumnLegible(grid_.ColumnWidth(column), digit_width_);
}

// ---- StringGridOwner ----

int TForm1::RowCount() const { return controller_.Document().RowCount(); }

std::wstring TForm1::CellText(CellPos cell) const {
  return Utf16FromUtf8(controller_.Document().Cell(cell.column, cell.row));
}

bool TForm1::EditsInPlace(CellPos cell) const { return picker_cell_ != cell; }

CellPos TForm1::KeyTarget(CellPos from, KeyMove move) const { return controller_.KeyboardTarget(from, move); }

void TForm1::CurrentCellChanged(CellPos cell) {
  controller_.CurrentCellChanged(cell);
  live_.GridChanged();
}
void TForm1::CellClicked(CellPos cell) { controller_.CellClicked(cell); }
void TForm1::EditorOpened(CellPos cell) { controller_.EditStarted(cell); }
void TForm1::EditorClosed() { controller_.EditFinished(); }

std::wstring TForm1::EditTextChanged(CellPos, const std::wstring&, const std::wstring& after) {
  return Utf16FromUtf8(controller_.EditTextChanged(Utf8FromUtf16(after)));
}

std::wstring TForm1::EditCancelled(CellPos, const std::wstring&) { return Utf16FromUtf8(controller_.EditCancelled()); }

void TForm1::ColumnDragged(int from, int to) { controller_.ColumnDragged(from, to); }
void TForm1::RowDragged(int from, int to) { controller_.RowDragged(from, to); }
void TForm1::CellsMoved() { controller_.GridGeometryChanged(); }

std::optional<COLORREF> TForm1::FixedCellColour(int row) const {
  const auto index = static_cast<std::size_t>(row);
  if (index >= looks_.size() || !looks_[index].colour) return std::nullopt;
  const live_texts::Rgb& colour = *looks_[index].colour;
  return RGB(colour.red, colour.green, colour.blue);
}

std::wstring TForm1::HeaderTip(int column, const std::wstring& cut) const {
  return Utf16FromUtf8(operator_texts::HeaderTip(column, Utf8FromUtf16(cut)));
}

std::wstring TForm1::FixedCellTip(int row) const {
  const auto index = static_cast<std::size_t>(row);
  return index < looks_.size() ? Utf16FromUtf8(looks_[index].tooltip) : std::wstring();
}

// ---- CellPickerListener ----

bool TForm1::PickerTextEdited(const std::wstring& text) {
  const std::string utf8 = Utf8FromUtf16(text);
  if (!controller_.PickerTextAcceptable(utf8)) return false;
  controller_.PickerTextEdited(utf8);
  return true;
}

void TForm1::PickerItemChosen(int picker_id, int index) {
  if (picker_id == kLinePickerId) {
    controller_.LineItemChosen(static_cast<std::size_t>(index));
  } else {
    controller_.PickerItemChosen(static_cast<std::size_t>(index));
  }
}
void TForm1::PickerEnterPressed() { controller_.PickerEnterPressed(); }
void TForm1::PickerEscapePressed() { controller_.PickerEscapePressed(); }
void TForm1::PickerArrowPressed(bool up) { controller_.PickerArrowPressed(up ? KeyMove::kUp : KeyMove::kDown); }
void TForm1::PickerFocusLost() { controller_.PickerFocusLost(); }

// ---- the running service ----

void TForm1::GridChanged(bool rows) {
  if (rows) {
    grid_.RowsChanged();
  } else {
    grid_.TextChanged();
  }
  // Before the window exists the grid is still being filled.
  if (window_ != nullptr) live_.GridChanged();
}

void TForm1::OpenMonitor() {
  const auto cell = controller_.CurrentCell();
  const auto target = cell ? MonitorTargetOf(controller_.Document(), cell->row) : std::nullopt;
  if (!target) {
    ShowStatus(std::string(monitor_texts::kNoPort));
    return;
  }
  // Owned by this window: it stays above it, and goes when it goes.
  MonitorWindow::Open(*target, window_, dpi_);
}

void TForm1::ShowLineLooks(const std::vector<LineLook>& looks) {
  looks_ = looks;
  grid_.FixedCellsChanged();
}

void TForm1::ShowServiceState(const std::string& text) {
  status_texts_[1] = text;
  ShowStatusParts();
}

void TForm1::ShowScanButton(bool enabled, const std::string& hint) {
  hints_[5] = Utf16FromUtf8(hint);
  SendMessageW(toolbar_, TB_ENABLEBUTTON, kScan, MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

void TForm1::OpenScan() {
  controller_.ScanPressed();
  const auto offer = live_.ScanPressed();
  if (!offer) return;
  // It deletes itself once closed.
  auto* scan = new ScanWindow(controller_, *offer, &platform::StreamService);
  scan->Open(window_, dpi_, font_);
}

void TForm1::ShowApplyButton(bool enabled, const std::string& hint) {
  hints_[3] = Utf16FromUtf8(hint);
  SendMessageW(toolbar_, TB_ENABLEBUTTON, kApply, MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

}  // namespace ostrel::configurator
