// The one window procedure of our window classes. A class T registers
// BaseWindow<T>::WindowProc with RegisterOwnClass and creates its window with
// CreateOwnWindow; from then on every message of the window reaches
// T::Handle(message, wparam, lparam) of the object that created it, and
// Window() is its handle.
#pragma once

#include "operator_texts.h"
#include "resources/resource_ids.h"
#include "utf16_text.h"

#include <windows.h>

#include <exception>

namespace ostrel::configurator {

// Runs a window procedure's handling. Whatever escapes it is shown in the
// system's error box and the window goes on: an exception must not unwind
// through the system's frames that called the procedure.
template <class Handling>
LRESULT Guarded(HWND window, Handling&& handle) {
  try {
    return handle();
  } catch (const std::exception& error) {
    MessageBoxW(GetAncestor(window, GA_ROOT), Utf16FromUtf8(error.what()).c_str(),
                Utf16FromUtf8(operator_texts::kCaption).c_str(), MB_OK | MB_ICONERROR);
  }
  return 0;
}

template <typename T>
class BaseWindow {
 public:
  HWND Window() const { return window_; }

 protected:
  BaseWindow() = default;
  ~BaseWindow() = default;
  BaseWindow(const BaseWindow&) = delete;
  BaseWindow& operator=(const BaseWindow&) = delete;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    T* self = nullptr;
    if (message == WM_NCCREATE) {
      // The object came with the creation; the window keeps it from here on.
      self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
      self = reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    // Messages sent before WM_NCCREATE (WM_GETMINMAXINFO) find no object yet.
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return Guarded(window, [&] { return self->Handle(message, wparam, lparam); });
  }

  // Registers class_name with WindowProc, the dialog colour and the
  // program's picture: every window of ours is the same program's.
  static void RegisterOwnClass(HINSTANCE instance, const wchar_t* class_name) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = class_name;
    window_class.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    RegisterClassExW(&window_class);
  }

  // Creates the window of a class registered with WindowProc, for this object.
  HWND CreateOwnWindow(DWORD ex_style, const wchar_t* class_name, const wchar_t* text, DWORD style, int x, int y, int width,
              int height, HWND parent, HMENU menu) {
    return CreateWindowExW(ex_style, class_name, text, style, x, y, width, height, parent, menu,
                           GetModuleHandleW(nullptr), static_cast<T*>(this));
  }

  HWND window_ = nullptr;
};

}  // namespace ostrel::configurator
