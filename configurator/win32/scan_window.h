// The scan window on Windows: the search of one row's device for the Modbus
// slaves on it, over the main window, which it disables while it is open. A
// bar and the time left, what is being tried, the list of what answered, and
// the buttons to apply the selected find to the row (a double-click does the
// same), to stop and to close. The scan controller decides; this draws what
// it says.
#pragma once

#include "base_window.h"
#include "scan_controller.h"
#include "threaded_stream_channel.h"

#include <windows.h>

#include <memory>

namespace ostrel::configurator {

class ScanWindow : public BaseWindow<ScanWindow>, private ScanView {
 public:
  // The controls' ids, which the tests look for.
  enum ControlId : int { kBarId = 300, kProgressId, kNowId, kListId, kStateId, kApplyId, kStopId, kCloseId };

  static void RegisterClass(HINSTANCE instance);
  // Tab, Escape and the like for a scan window, as a dialog box has them;
  // true when the message was one of its and is handled.
  static bool DialogKey(MSG& message);

  // The search runs on a stream of its own over transport, the platform's
  // client of the service's streaming answers.
  ScanWindow(EditingController& editing, ScanOffer offer, ThreadedStreamChannel::Transport transport);
  ~ScanWindow();

  // Opens over owner, at dpi, and starts the search. The window deletes
  // itself once closed.
  void Open(HWND owner, UINT dpi, HFONT font);

 private:
  friend class BaseWindow<ScanWindow>;
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateChildren();
  void Layout();
  void ShowScan(const ScanScreen& screen) override;
  void CloseScan() override;
  void Close();
  int Scaled(int pixels) const;

  // The controller's, which it owns.
  ThreadedStreamChannel* channel_ = nullptr;
  std::unique_ptr<ScanController> controller_;
  HWND owner_ = nullptr;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HWND bar_ = nullptr;
  HWND progress_ = nullptr;
  HWND now_ = nullptr;
  HWND list_ = nullptr;
  HWND state_ = nullptr;
  HWND apply_ = nullptr;
  HWND stop_ = nullptr;
  HWND close_ = nullptr;
  std::size_t rows_shown_ = 0;
  bool closing_ = false;
};

}  // namespace ostrel::configurator
