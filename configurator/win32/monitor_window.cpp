#include "monitor_window.h"

#include "control/control_stream.h"
#include "dpi_scaling.h"
#include "monitor_texts.h"
#include "utf16_text.h"

#include <commdlg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace ostrel::configurator {

namespace {

constexpr const wchar_t* kClassName = L"TMonitor";

enum ControlId : int { kPauseId = 300, kClearId, kSaveId, kLinesId, kStatusId };

// The worker of the stream has a batch ready.
constexpr UINT kStreamLines = WM_APP + 2;

// At 96 DPI: the window's size, wide enough for a transaction's line, and
// the buttons'.
constexpr SIZE kInitialSize{1180, 460};
constexpr SIZE kButton{110, 26};
constexpr int kGap = 8;
constexpr int kFontHeight = 11;
constexpr int kFixedFontHeight = 13;

// The edit control's text breaks lines with CR LF.
std::wstring EditText(const std::string& line) { return Utf16FromUtf8(line) + L"\r\n"; }

}  // namespace

void MonitorWindow::RegisterClass(HINSTANCE instance) { RegisterOwnClass(instance, kClassName); }

void MonitorWindow::Open(MonitorTarget target, HWND owner, UINT dpi) {
  auto* monitor = new MonitorWindow(target, dpi);
  const HWND window = monitor->CreateOwnWindow(
      0, kClassName, Utf16FromUtf8(monitor->monitor_.Title()).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
      CW_USEDEFAULT, CW_USEDEFAULT, ScaleForDpi(kInitialSize.cx, dpi), ScaleForDpi(kInitialSize.cy, dpi), owner,
      nullptr);
  if (window == nullptr) {
    delete monitor;
    return;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  monitor->monitor_.Start();
}

MonitorWindow::MonitorWindow(MonitorTarget target, UINT dpi)
    // The worker only posts; the window delivers on its own thread. A post
    // to a window already gone is dropped by the system.
    : channel_(&platform::StreamService, [this] { PostMessageW(window_, kStreamLines, 0, 0); }),
      monitor_(target, channel_, *this),
      dpi_(dpi) {}

MonitorWindow::~MonitorWindow() {
  if (font_ != nullptr) DeleteObject(font_);
  if (fixed_font_ != nullptr) DeleteObject(fixed_font_);
}

LRESULT MonitorWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      CreateChildren();
      ApplyDpi(dpi_);
      ShowState();
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_DPICHANGED:
      ApplyDpi(HIWORD(wparam));
      TakeSuggestedRect(window_, lparam);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kPauseId: monitor_.PausePressed(); break;
        case kClearId: monitor_.ClearPressed(); break;
        case kSaveId: SavePressed(); break;
      }
      return 0;
    case kStreamLines:
      channel_.Deliver();
      return 0;
    case WM_CTLCOLORSTATIC:
      // The read-only trace on white, as text to read rather than a form.
      if (reinterpret_cast<HWND>(lparam) == lines_) {
        SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_NCDESTROY:
      // The stream stops with the monitor, and no batch reaches it after.
      delete this;
      return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void MonitorWindow::CreateChildren() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const auto button = [&](std::string_view text, int id) {
    return CreateWindowExW(0, L"BUTTON", Utf16FromUtf8(text).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                           0, 0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  pause_ = button(monitor_texts::kPause, kPauseId);
  clear_ = button(monitor_texts::kClear, kClearId);
  save_ = button(monitor_texts::kSaveAs, kSaveId);
  lines_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                           WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                               ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL,
                           0, 0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLinesId)), instance,
                           nullptr);
  // The bound is the monitor's, in lines; the control's own limit must not cut first.
  SendMessageW(lines_, EM_SETLIMITTEXT, 0, 0);
  status_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 0, 0, 0,
                            window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusId)), instance, nullptr);
}

void MonitorWindow::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  HFONT font = CreateFontW(dpi == kBaseDpi ? -kFontHeight : -MulDiv(8, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL,
                           FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg");
  HFONT fixed = CreateFontW(-ScaleForDpi(kFixedFontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            FIXED_PITCH | FF_MODERN, L"Courier New");
  for (HWND control : {pause_, clear_, save_, status_}) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  SendMessageW(lines_, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), TRUE);
  if (font_ != nullptr) DeleteObject(font_);
  if (fixed_font_ != nullptr) DeleteObject(fixed_font_);
  font_ = font;
  fixed_font_ = fixed;
  Layout();
}

void MonitorWindow::Layout() {
  if (lines_ == nullptr) return;
  RECT client;
  GetClientRect(window_, &client);
  const int gap = ScaleForDpi(kGap, dpi_);
  const int width = ScaleForDpi(kButton.cx, dpi_);
  const int height = ScaleForDpi(kButton.cy, dpi_);
  int x = gap;
  for (HWND control : {pause_, clear_, save_}) {
    SetWindowPos(control, nullptr, x, gap, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    x += width + gap;
  }
  const int status_height = height;
  const int top = gap + height + gap;
  const int bottom = client.bottom - status_height - gap / 2;
  SetWindowPos(lines_, nullptr, gap, top, std::max<int>(client.right - 2 * gap, 0), std::max<int>(bottom - top, 0),
               SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(status_, nullptr, gap, bottom + gap / 2, std::max<int>(client.right - 2 * gap, 0),
               status_height - gap / 2, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MonitorWindow::ShowLines(std::size_t removed, std::size_t added) {
  const auto& all = monitor_.Lines();
  // Following the end, unless the operator moved the caret up to read.
  const auto length = static_cast<WPARAM>(GetWindowTextLengthW(lines_));
  DWORD caret = 0;
  SendMessageW(lines_, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
  const bool at_end = caret >= length;
  std::wstring text;
  if (added == all.size()) {
    for (const auto& line : all) text += EditText(line);
    SetWindowTextW(lines_, text.c_str());
  } else {
    if (removed > 0) {
      const LRESULT end = SendMessageW(lines_, EM_LINEINDEX, static_cast<WPARAM>(removed), 0);
      SendMessageW(lines_, EM_SETSEL, 0, end);
      SendMessageW(lines_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
    for (auto it = all.end() - static_cast<std::ptrdiff_t>(added); it != all.end(); ++it) text += EditText(*it);
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(lines_));
    SendMessageW(lines_, EM_SETSEL, end, end);
    SendMessageW(lines_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  }
  const auto now = static_cast<WPARAM>(GetWindowTextLengthW(lines_));
  if (at_end) {
    SendMessageW(lines_, EM_SETSEL, now, now);
    SendMessageW(lines_, EM_SCROLLCARET, 0, 0);
  }
}

void MonitorWindow::ShowState() {
  SetWindowTextW(status_, Utf16FromUtf8(monitor_.Status()).c_str());
  SetWindowTextW(pause_, Utf16FromUtf8(monitor_.PauseText()).c_str());
  EnableWindow(pause_, monitor_.Running());
  EnableWindow(save_, monitor_.HasCapture());
}

void MonitorWindow::SavePressed() {
  std::wstring file = Utf16FromUtf8("monitor-" + std::to_string(monitor_.Target().port) + ".pcap");
  file.resize(MAX_PATH * 4, L'\0');
  // "Capture (*.pcap)", then its pattern, each ended by a NUL, and one more.
  std::wstring filter = Utf16FromUtf8(monitor_texts::kCaptureFilter);
  filter += L'\0';
  filter += L"*.pcap";
  filter += L'\0';
  const std::wstring title = Utf16FromUtf8(monitor_texts::kSaveAs);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = L"pcap";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return;
  file.resize(file.find(L'\0'));
  const std::filesystem::path path(file);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) monitor_.WriteCapture(out);
  out.close();
  const std::string name = Utf8FromUtf16(file);
  monitor_.Note(out ? monitor_texts::CaptureSaved(name, monitor_.CaptureEvents()) : monitor_texts::CaptureFailed(name));
}

}  // namespace ostrel::configurator
