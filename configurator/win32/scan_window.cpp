#include "scan_window.h"

#include "dpi_scaling.h"
#include "scan_texts.h"
#include "utf16_text.h"

#include <commctrl.h>

#include <iterator>
#include <string_view>
#include <utility>

namespace ostrel::configurator {

namespace {

constexpr const wchar_t* kClassName = L"TScanWindow";
// The stream has lines or its end ready.
constexpr UINT kStreamReady = WM_APP + 2;

// Sizes at 96 DPI.
constexpr int kWidth = 600;
constexpr int kHeight = 400;
constexpr int kMargin = 10;
constexpr int kLine = 18;
constexpr int kBarHeight = 18;
constexpr int kButtonHeight = 25;
constexpr int kButtonWidth = 130;
constexpr int kListColumns[] = {90, 50, 50, 330};

}  // namespace

void ScanWindow::RegisterClass(HINSTANCE instance) { RegisterOwnClass(instance, kClassName); }

bool ScanWindow::DialogKey(MSG& message) {
  if (message.hwnd == nullptr) return false;
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  wchar_t name[32] = {};
  GetClassNameW(root, name, static_cast<int>(std::size(name)));
  return std::wstring_view(name) == kClassName && IsDialogMessageW(root, &message) != FALSE;
}

ScanWindow::ScanWindow(EditingController& editing, ScanOffer offer, ThreadedStreamChannel::Transport transport) {
  // The worker only posts; a post to a window already gone is dropped.
  auto stream = std::make_unique<ThreadedStreamChannel>(std::move(transport),
                                                        [this] { PostMessageW(window_, kStreamReady, 0, 0); });
  channel_ = stream.get();
  controller_ =
      std::make_unique<ScanController>(editing, std::move(stream), static_cast<ScanView&>(*this), std::move(offer));
}

ScanWindow::~ScanWindow() = default;

int ScanWindow::Scaled(int pixels) const { return ScaleForDpi(pixels, dpi_); }

void ScanWindow::Open(HWND owner, UINT dpi, HFONT font) {
  owner_ = owner;
  dpi_ = dpi;
  font_ = font;
  RECT over{};
  GetWindowRect(owner, &over);
  const int width = Scaled(kWidth);
  const int height = Scaled(kHeight);
  // Over the middle of the main window.
  const int left = over.left + ((over.right - over.left) - width) / 2;
  const int top = over.top + ((over.bottom - over.top) - height) / 2;
  CreateOwnWindow(WS_EX_DLGMODALFRAME, kClassName, L"",
                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN, left, top, width, height,
                  owner, nullptr);
  // Over the grid while it runs: the row it writes to stays as it is.
  EnableWindow(owner, FALSE);
  ShowWindow(window_, SW_SHOW);
  controller_->Start();
}

LRESULT ScanWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      CreateChildren();
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case kStreamReady:
      channel_->Deliver();
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kApplyId: controller_->ApplyPressed(); break;
        case kStopId: controller_->StopPressed(); break;
        case kCloseId:
        case IDCANCEL: Close(); break;
      }
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->idFrom != kListId) break;
      if (header->code == LVN_ITEMCHANGED) {
        const auto selected =
            static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        controller_->FoundSelected(selected < 0 ? std::nullopt : std::optional<std::size_t>(selected));
      } else if (header->code == NM_DBLCLK) {
        const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(lparam);
        if (item->iItem >= 0) controller_->FoundActivated(static_cast<std::size_t>(item->iItem));
      }
      return 0;
    }
    case WM_CLOSE:
      Close();
      return 0;
    case WM_NCDESTROY:
      // The window was the object's reason to be.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      delete this;
      return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void ScanWindow::CreateChildren() {
  const auto child = [this](const wchar_t* cls, const std::wstring& text, DWORD style, int id) {
    HWND control =
        CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
  };
  bar_ = child(PROGRESS_CLASSW, L"", 0, kBarId);
  SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
  progress_ = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, kProgressId);
  now_ = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, kNowId);
  list_ = child(WC_LISTVIEWW, L"", WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, kListId);
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  for (int c = 0; c < static_cast<int>(scan_texts::kColumns.size()); ++c) {
    std::wstring name = Utf16FromUtf8(scan_texts::kColumns[static_cast<std::size_t>(c)]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = name.data();
    column.cx = Scaled(kListColumns[c]);
    SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
  }
  state_ = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kStateId);
  apply_ = child(L"BUTTON", Utf16FromUtf8(scan_texts::kApplyToRow), WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED, kApplyId);
  stop_ = child(L"BUTTON", Utf16FromUtf8(scan_texts::kStop), WS_TABSTOP | BS_PUSHBUTTON, kStopId);
  close_ = child(L"BUTTON", Utf16FromUtf8(scan_texts::kClose), WS_TABSTOP | BS_PUSHBUTTON, kCloseId);
}

void ScanWindow::Layout() {
  if (close_ == nullptr) return;
  RECT client;
  GetClientRect(window_, &client);
  const int margin = Scaled(kMargin);
  const int width = client.right - 2 * margin;
  const int line = Scaled(kLine);
  const int button_height = Scaled(kButtonHeight);
  const int button_width = Scaled(kButtonWidth);
  int y = margin;
  MoveWindow(bar_, margin, y, width, Scaled(kBarHeight), TRUE);
  y += Scaled(kBarHeight) + Scaled(4);
  MoveWindow(progress_, margin, y, width, line, TRUE);
  y += line;
  MoveWindow(now_, margin, y, width, line, TRUE);
  y += line + Scaled(4);
  const int buttons_top = client.bottom - margin - button_height;
  const int state_height = 2 * line + Scaled(4);
  const int state_top = buttons_top - Scaled(6) - state_height;
  MoveWindow(list_, margin, y, width, std::max<int>(state_top - Scaled(6) - y, line), TRUE);
  // The identification takes what the others leave.
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, scan_texts::kColumns.size() - 1, LVSCW_AUTOSIZE_USEHEADER);
  MoveWindow(state_, margin, state_top, width, state_height, TRUE);
  MoveWindow(apply_, margin, buttons_top, button_width + Scaled(20), button_height, TRUE);
  MoveWindow(close_, client.right - margin - button_width, buttons_top, button_width, button_height, TRUE);
  MoveWindow(stop_, client.right - margin - 2 * button_width - Scaled(8), buttons_top, button_width, button_height,
             TRUE);
}

void ScanWindow::ShowScan(const ScanScreen& screen) {
  SetWindowTextW(window_, Utf16FromUtf8(screen.title).c_str());
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(screen.percent), 0);
  SetWindowTextW(progress_, Utf16FromUtf8(screen.progress).c_str());
  SetWindowTextW(now_, Utf16FromUtf8(screen.now).c_str());
  SetWindowTextW(state_, Utf16FromUtf8(screen.state).c_str());
  // Finds only ever come in at the end of the list.
  for (; rows_shown_ < screen.found.size(); ++rows_shown_) {
    const auto& cells = screen.found[rows_shown_];
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      std::wstring text = Utf16FromUtf8(cells[static_cast<std::size_t>(c)]);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(rows_shown_);
      item.iSubItem = c;
      item.pszText = text.data();
      SendMessageW(list_, c == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, c == 0 ? 0 : rows_shown_,
                   reinterpret_cast<LPARAM>(&item));
    }
  }
  EnableWindow(apply_, screen.apply_enabled ? TRUE : FALSE);
  EnableWindow(stop_, screen.stop_enabled ? TRUE : FALSE);
}

void ScanWindow::CloseScan() {
  // Later: the controller that asks is still on the stack, and goes with the window.
  closing_ = true;
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

void ScanWindow::Close() {
  // However the window closes, the search ends with it.
  if (!closing_) controller_->Closing();
  closing_ = true;
  // The owner back first, so that the system gives it the focus.
  EnableWindow(owner_, TRUE);
  SetActiveWindow(owner_);
  DestroyWindow(window_);
}

}  // namespace ostrel::configurator
