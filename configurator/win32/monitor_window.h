// The monitor of one entry on Windows: a window of its own, owned by the
// main window, over TraceMonitor: pause, clear and "save as" above the
// trace, the status below. Its stream runs on a worker thread, which posts
// to this window when a batch is in; closing the window, or the main one,
// ends the stream.
#pragma once

#include "base_window.h"
#include "monitor_view.h"
#include "threaded_stream_channel.h"
#include "trace_monitor.h"

#include <windows.h>

namespace ostrel::configurator {

class MonitorWindow : public BaseWindow<MonitorWindow>, private MonitorView {
 public:
  static void RegisterClass(HINSTANCE instance);

  // Creates and shows the window beside owner; the object deletes itself
  // once its window is gone.
  static void Open(MonitorTarget target, HWND owner, UINT dpi);

 private:
  friend class BaseWindow<MonitorWindow>;
  MonitorWindow(MonitorTarget target, UINT dpi);
  ~MonitorWindow();

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateChildren();
  void ApplyDpi(UINT dpi);
  void Layout();
  void SavePressed();

  // MonitorView
  void ShowLines(std::size_t removed, std::size_t added) override;
  void ShowState() override;

  ThreadedStreamChannel channel_;
  TraceMonitor monitor_;
  UINT dpi_;
  HWND pause_ = nullptr;
  HWND clear_ = nullptr;
  HWND save_ = nullptr;
  HWND lines_ = nullptr;
  HWND status_ = nullptr;
  HFONT font_ = nullptr;
  HFONT fixed_font_ = nullptr;
};

}  // namespace ostrel::configurator
