// What the monitor has its window show.
#pragma once

#include <cstddef>

namespace ostrel::configurator {

class MonitorView {
 public:
  virtual ~MonitorView() = default;
  // removed lines left the top (the bound, or a clear), then added lines
  // came at the bottom; TraceMonitor::Lines holds what shows now.
  virtual void ShowLines(std::size_t removed, std::size_t added) = 0;
  // The status, the pause button's text or whether saving has anything.
  virtual void ShowState() = 0;
};

}  // namespace ostrel::configurator
