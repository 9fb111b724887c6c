// Back-pressure between a reader and the targets it writes to. While a
// target holds more queued bytes than it should, the reader whose chunk
// pushed it there stops reading; the kernel's own flow control then slows
// the sender down, so a slow but living peer gets every byte and no queue
// grows without bound. The reader goes on once every target that paused it
// has drained or gone away.
#pragma once

#include <memory>
#include <vector>

namespace ostrel::platform {

class FlowSource : public std::enable_shared_from_this<FlowSource> {
 public:
  virtual ~FlowSource() = default;
  bool Paused() const { return pauses_ > 0; }

 protected:
  // Called when the last pause is lifted.
  virtual void Resume() = 0;

 private:
  friend class FlowWaiters;
  int pauses_ = 0;
};

// Marks the reader whose chunk is being relayed on this thread.
class CurrentFlowSource {
 public:
  explicit CurrentFlowSource(FlowSource* source);
  ~CurrentFlowSource();
  CurrentFlowSource(const CurrentFlowSource&) = delete;
  CurrentFlowSource& operator=(const CurrentFlowSource&) = delete;

  static FlowSource* Get();

 private:
  FlowSource* previous_;
};

// The readers a congested target holds back.
class FlowWaiters {
 public:
  // Pauses the current reader, if any, until ReleaseAll.
  void HoldCurrentSource();
  void ReleaseAll();
  bool Empty() const { return waiters_.empty(); }

 private:
  std::vector<std::weak_ptr<FlowSource>> waiters_;
};

}  // namespace ostrel::platform
