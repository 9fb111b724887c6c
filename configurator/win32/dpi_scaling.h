// Pixel sizes for the monitor a window is on. The DPI functions of newer
// Windows are looked up at run time, so that the program still starts on
// Windows 7, where every window has the system's DPI.
#pragma once

#include <windows.h>

namespace ostrel::configurator {

inline constexpr UINT kBaseDpi = 96;

// A size given for 96 DPI, at dpi.
inline int ScaleForDpi(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), kBaseDpi); }

// The DPI of the monitor the window is on, or the system's.
UINT DpiForWindow(HWND window);

// The DPI of the monitor nearest to point (screen coordinates), or the system's.
UINT DpiForPoint(POINT point);

// Metric of the system (SM_CXVSCROLL and the like), at dpi.
int SystemMetricForDpi(int index, UINT dpi);

// Moves and sizes window to the rectangle a WM_DPICHANGED suggests (its lparam).
inline void TakeSuggestedRect(HWND window, LPARAM lparam) {
  const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
  SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace ostrel::configurator
