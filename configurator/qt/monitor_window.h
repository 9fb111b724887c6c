// The monitor of one entry: a window of its own over TraceMonitor, with
// pause, clear and "save as" above the trace and the status below. Its
// stream runs on a worker thread and hands its lines to this window's event
// queue in batches; closing the window ends the stream.
#pragma once

#include "monitor_view.h"
#include "threaded_stream_channel.h"
#include "trace_monitor.h"

#include <QWidget>

#include <filesystem>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ostrel::configurator {

class MonitorWindow : public QWidget, private MonitorView {
  Q_OBJECT

 public:
  // Deletes itself once closed.
  MonitorWindow(MonitorTarget target, QWidget* parent);
  ~MonitorWindow() override;

 private:
  void SavePressed();
  void SaveTo(const std::filesystem::path& file);

  // MonitorView
  void ShowLines(std::size_t removed, std::size_t added) override;
  void ShowState() override;

  ThreadedStreamChannel channel_;
  TraceMonitor monitor_;
  QPushButton* pause_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* save_ = nullptr;
  QPlainTextEdit* lines_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace ostrel::configurator
