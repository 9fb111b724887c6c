#include "dpi_scaling.h"

namespace ostrel::configurator {

namespace {

// Shapes of the functions looked up; they match the system's declarations.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

template <typename Fn>
Fn Lookup(const wchar_t* module_name, const char* function) {
  // user32 is loaded already; shcore is loaded once and stays for the process.
  HMODULE module = GetModuleHandleW(module_name);
  if (module == nullptr) module = LoadLibraryExW(module_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, function)));
}

struct DpiFunctions {
  GetDpiForWindowFn get_dpi_for_window = Lookup<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  GetDpiForMonitorFn get_dpi_for_monitor = Lookup<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  GetSystemMetricsForDpiFn get_system_metrics =
      Lookup<GetSystemMetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi");
};

const DpiFunctions& Functions() {
  static const DpiFunctions functions;
  return functions;
}

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

UINT DpiForMonitor(HMONITOR monitor) {
  UINT x = 0;
  UINT y = 0;
  if (Functions().get_dpi_for_monitor != nullptr &&
      Functions().get_dpi_for_monitor(monitor, kEffectiveDpi, &x, &y) == S_OK && y != 0) {
    return y;
  }
  return SystemDpi();
}

}  // namespace

UINT DpiForWindow(HWND window) {
  if (Functions().get_dpi_for_window != nullptr) {
    const UINT dpi = Functions().get_dpi_for_window(window);
    if (dpi != 0) return dpi;
  }
  return DpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

UINT DpiForPoint(POINT point) { return DpiForMonitor(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST)); }

int SystemMetricForDpi(int index, UINT dpi) {
  if (Functions().get_system_metrics != nullptr) return Functions().get_system_metrics(index, dpi);
  return GetSystemMetrics(index);
}

}  // namespace ostrel::configurator
