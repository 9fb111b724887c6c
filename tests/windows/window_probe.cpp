// window_probe.exe: looks at and presses on another program's windows under
// Wine, for the configurator's window test. Each command prints one answer in
// UTF-8 on standard output:
//
//   window_probe [--desktop=NAME] COMMAND ...
//
// looks at the windows of the named desktop (a Wine desktop that "explorer
// /desktop=NAME" made) instead of the default one. Commands:
//
//   window_probe find CAPTION        the top-level window with that caption:
//                                    "window X Y W H" (outer rectangle),
//                                    "client X Y W H" (screen coordinates)
//                                    then one line per child window:
//                                    "child ID CLASS VISIBLE X Y W H CX CY TEXT"
//                                    with CX CY the child's client origin
//   window_probe focus CAPTION       "focus ID CLASS PARENT_ID" of the focused
//                                    control
//   window_probe tip CAPTION         "tip TEXT" of a tooltip the window's
//                                    thread shows, or "none"
//   window_probe box CAPTION         a message box of the process owning the
//                                    window: "box TEXT" with its text, or "none"
//   window_probe press CAPTION ID    presses button ID (IDOK, IDYES...) in it
//   window_probe shot CAPTION FILE   writes the window as a 24-bit BMP
//   window_probe items CAPTION ID    the items of combo box ID, one a line
//   window_probe listitem CAPTION N  "item X Y W H", the screen rectangle of
//                                    item N in the open list of a combo box
//                                    of the window's process, or "none"
//   window_probe parts CAPTION ID    "part X Y W H TEXT" for each part of
//                                    status bar ID, its screen rectangle and
//                                    its text
//   window_probe workarea CAPTION    "workarea X Y W H" of the monitor the
//                                    window is on: the screen less the taskbar
//   window_probe close CAPTION       asks the window to close, as its X button does
//   window_probe quit CAPTION        ends the process owning the window
//   window_probe hold FILE SECONDS   opens FILE sharing nothing, prints "held"
//                                    and keeps it open until its standard
//                                    input ends, at most that long
//
// Child TEXT is the control's
// window text with line breaks as \n.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// Standard output as bytes, untouched by any code page.
void Print(const std::string& line) {
  const std::string bytes = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring TextOf(HWND window) {
  // WM_GETTEXT is marshalled between processes; GetWindowText is not, for
  // controls.
  DWORD_PTR size = 0;
  SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &size);
  std::wstring text(size + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000,
                      &copied);
  text.resize(copied);
  std::wstring escaped;
  for (wchar_t c : text) {
    if (c == L'\n') {
      escaped += L"\\n";
    } else if (c != L'\r') {
      escaped += c;
    }
  }
  return escaped;
}

std::string Rect(const RECT& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
         std::to_string(r.bottom - r.top);
}

std::string ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return Utf8(name);
}

HWND FindTopLevel(const std::wstring& caption) {
  struct Search {
    const std::wstring* caption;
    HWND found;
  } search{&caption, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t text[512] = {};
        GetWindowTextW(window, text, 512);
        if (IsWindowVisible(window) && *s->caption == text && ClassOf(window) != "#32770") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int Find(HWND window) {
  RECT outer;
  GetWindowRect(window, &outer);
  RECT client;
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  Print("window " + Rect(outer));
  Print("client " + Rect(client));
  EnumChildWindows(
      window,
      [](HWND child, LPARAM) -> BOOL {
        RECT r;
        GetWindowRect(child, &r);
        POINT origin{0, 0};
        ClientToScreen(child, &origin);
        Print("child " + std::to_string(GetDlgCtrlID(child)) + " " + ClassOf(child) + " " +
              (IsWindowVisible(child) ? "1" : "0") + " " + Rect(r) + " " + std::to_string(origin.x) + " " +
              std::to_string(origin.y) + " " + Utf8(TextOf(child)));
        return TRUE;
      },
      0);
  return 0;
}

int Focus(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || info.hwndFocus == nullptr) {
    Print("focus none");
    return 0;
  }
  // A combo box's text field has an id of its own; its parent says which.
  Print("focus " + std::to_string(GetDlgCtrlID(info.hwndFocus)) + " " + ClassOf(info.hwndFocus) + " " +
        std::to_string(GetDlgCtrlID(GetParent(info.hwndFocus))));
  return 0;
}

// A dialog box of the same thread as the window: a message box it shows.
HWND FindBox(HWND window) {
  struct Search {
    DWORD thread;
    HWND found;
  } search{GetWindowThreadProcessId(window, nullptr), nullptr};
  EnumThreadWindows(
      search.thread,
      [](HWND candidate, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (IsWindowVisible(candidate) && ClassOf(candidate) == "#32770") {
          s->found = candidate;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int Tip(HWND window) {
  struct Search {
    std::wstring text;
    bool found;
  } search{{}, false};
  EnumThreadWindows(
      GetWindowThreadProcessId(window, nullptr),
      [](HWND candidate, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (IsWindowVisible(candidate) && ClassOf(candidate) == "tooltips_class32") {
          s->text = TextOf(candidate);
          s->found = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  Print(search.found ? "tip " + Utf8(search.text) : "none");
  return 0;
}

int Box(HWND window) {
  HWND box = FindBox(window);
  if (box == nullptr) {
    Print("none");
    return 0;
  }
  std::wstring text;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        // The message is the box's static text that is not its icon.
        if (ClassOf(child) == "Static") {
          const std::wstring t = TextOf(child);
          if (!t.empty()) *reinterpret_cast<std::wstring*>(data) += t;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  Print("box " + Utf8(text));
  return 0;
}

int Press(HWND window, int id) {
  HWND box = FindBox(window);
  HWND button = box != nullptr ? GetDlgItem(box, id) : nullptr;
  if (button == nullptr) {
    Print("none");
    return 1;
  }
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  Print("pressed");
  return 0;
}

int Shot(HWND window, const std::wstring& file) {
  RECT r;
  GetWindowRect(window, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  // The window's own pixels, frame included; the screen's DC gives black
  // under Wine once the DPI is not 96.
  HDC screen = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
  const DWORD image_size = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4d42;
  header.bfOffBits = sizeof header + sizeof info.bmiHeader;
  header.bfSize = header.bfOffBits + image_size;
  HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(out, &header, sizeof header, &written, nullptr);
  WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
  WriteFile(out, bits, image_size, &written, nullptr);
  CloseHandle(out);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  Print("shot");
  return 0;
}

int Items(HWND window, int id) {
  HWND combo = GetDlgItem(window, id);
  DWORD_PTR count = 0;
  if (combo == nullptr || !SendMessageTimeoutW(combo, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count)) {
    Print("none");
    return 1;
  }
  for (DWORD_PTR i = 0; i < count; ++i) {
    // CB_GETLBTEXT is marshalled between processes like WM_GETTEXT.
    DWORD_PTR length = 0;
    SendMessageTimeoutW(combo, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 2000, &length);
    std::wstring item(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()), SMTO_ABORTIFHUNG, 2000, &copied);
    item.resize(copied);
    Print(Utf8(item));
  }
  return 0;
}

int ListItem(HWND window, int index) {
  struct Search {
    DWORD process;
    HWND found;
  } search{0, nullptr};
  GetWindowThreadProcessId(window, &search.process);
  // An open combo box list is a top-level window of its own.
  EnumWindows(
      [](HWND candidate, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(candidate, &process);
        if (process == s->process && IsWindowVisible(candidate) && ClassOf(candidate) == "ComboLBox") {
          s->found = candidate;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  RECT item{};
  DWORD_PTR result = LB_ERR;
  // LB_GETITEMRECT's rectangle is marshalled between processes.
  if (search.found == nullptr ||
      !SendMessageTimeoutW(search.found, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item),
                           SMTO_ABORTIFHUNG, 2000, &result) ||
      result == static_cast<DWORD_PTR>(LB_ERR)) {
    Print("none");
    return 0;
  }
  MapWindowPoints(search.found, nullptr, reinterpret_cast<POINT*>(&item), 2);
  Print("item " + Rect(item));
  return 0;
}

// The status bar's messages are not marshalled between processes: their
// answers go through memory lent in the window's process.
int Parts(HWND window, int id) {
  HWND bar = GetDlgItem(window, id);
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process_id);
  constexpr SIZE_T kLent = 8192;
  void* lent = process != nullptr ? VirtualAllocEx(process, nullptr, kLent, MEM_COMMIT, PAGE_READWRITE) : nullptr;
  DWORD_PTR count = 0;
  if (bar == nullptr || lent == nullptr ||
      !SendMessageTimeoutW(bar, SB_GETPARTS, 0, 0, SMTO_ABORTIFHUNG, 2000, &count)) {
    Print("none");
    if (process != nullptr) CloseHandle(process);
    return 1;
  }
  for (DWORD_PTR part = 0; part < count; ++part) {
    RECT r{};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(bar, SB_GETRECT, part, reinterpret_cast<LPARAM>(lent), SMTO_ABORTIFHUNG, 2000, &result);
    ReadProcessMemory(process, lent, &r, sizeof r, nullptr);
    DWORD_PTR length = 0;
    SendMessageTimeoutW(bar, SB_GETTEXTLENGTHW, part, 0, SMTO_ABORTIFHUNG, 2000, &length);
    std::wstring text(std::min<SIZE_T>(LOWORD(length), kLent / sizeof(wchar_t) - 1), L'\0');
    SendMessageTimeoutW(bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(lent), SMTO_ABORTIFHUNG, 2000, &result);
    ReadProcessMemory(process, lent, text.data(), text.size() * sizeof(wchar_t), nullptr);
    MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&r), 2);
    Print("part " + Rect(r) + " " + Utf8(text));
  }
  VirtualFreeEx(process, lent, 0, MEM_RELEASE);
  CloseHandle(process);
  return 0;
}

int WorkArea(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  Print("workarea " + Rect(monitor.rcWork));
  return 0;
}

int Quit(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id);
  if (process == nullptr || !TerminateProcess(process, 0)) {
    Print("failed");
    return 1;
  }
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  Print("ended");
  return 0;
}

int Hold(const std::wstring& file, int seconds) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Print("failed " + std::to_string(GetLastError()));
    return 1;
  }
  Print("held");
  // The test ends the hold by closing the pipe; the time limit is a guard.
  static DWORD limit;
  limit = static_cast<DWORD>(seconds) * 1000;
  CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        Sleep(limit);
        ExitProcess(3);
      },
      nullptr, 0, nullptr);
  char buffer[64];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  CloseHandle(handle);
  return 0;
}

}  // namespace

int main() {
  // Real pixels, whatever the system's DPI: the screenshot copies them, and
  // the rectangles are compared with the program's own, which is DPI-aware.
  SetProcessDPIAware();
  // The arguments come in UTF-16 from the system, whatever the code page.
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::wstring desktop_option = L"--desktop=";
  if (count > 1 && std::wstring(args[1]).rfind(desktop_option, 0) == 0) {
    HDESK desktop = OpenDesktopW(args[1] + desktop_option.size(), 0, FALSE, GENERIC_ALL);
    if (desktop == nullptr || !SetThreadDesktop(desktop)) {
      Print("no desktop");
      return 1;
    }
    ++args;
    --count;
  }
  if (count < 3) return 2;
  const std::wstring command = args[1];
  if (command == L"hold" && count == 4) return Hold(args[2], _wtoi(args[3]));
  HWND window = FindTopLevel(args[2]);
  if (window == nullptr) {
    Print("none");
    return 1;
  }
  if (command == L"find") return Find(window);
  if (command == L"focus") return Focus(window);
  if (command == L"box") return Box(window);
  if (command == L"tip") return Tip(window);
  if (command == L"press" && count == 4) return Press(window, _wtoi(args[3]));
  if (command == L"quit") return Quit(window);
  if (command == L"close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
    Print("posted");
    return 0;
  }
  if (command == L"items" && count == 4) return Items(window, _wtoi(args[3]));
  if (command == L"listitem" && count == 4) return ListItem(window, _wtoi(args[3]));
  if (command == L"parts" && count == 4) return Parts(window, _wtoi(args[3]));
  if (command == L"workarea") return WorkArea(window);
  if (command == L"shot" && count == 4) return Shot(window, args[3]);
  return 2;
}
