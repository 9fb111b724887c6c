// The scan window: the search of one row's device for the Modbus slaves on
// it, over the main window while it runs. A bar and the time left, what is
// being tried, the list of what answered, and the buttons to stop, to apply
// the selected find to the row (a double-click does the same) and to close.
// The scan controller decides; this draws what it says.
#pragma once

#include "scan_controller.h"
#include "threaded_stream_channel.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace ostrel::configurator {

class ScanWindow : public QDialog, private ScanView {
  Q_OBJECT

 public:
  // The search runs on a stream of its own over transport, the platform's
  // client of the service's streaming answers.
  ScanWindow(EditingController& editing, ThreadedStreamChannel::Transport transport, ScanOffer offer,
             QWidget* parent);
  ~ScanWindow() override;

  // Asks the service to begin.
  void Start();

 protected:
  void done(int result) override;

 private:
  void ShowScan(const ScanScreen& screen) override;
  void CloseScan() override;
  void SelectionChanged();

  QProgressBar* bar_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* now_ = nullptr;
  QTreeWidget* found_ = nullptr;
  QLabel* state_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* close_ = nullptr;
  // The controller's, which it owns.
  ThreadedStreamChannel* channel_ = nullptr;
  std::unique_ptr<ScanController> controller_;
  bool closing_ = false;
};

}  // namespace ostrel::configurator
