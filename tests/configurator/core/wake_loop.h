// The front end's event loop, reduced to a count of wakes that the workers
// of the configurator's channels raise from their threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace ostrel::test {

class WakeLoop {
 public:
  std::function<void()> Waker() {
    return [this] {
      const std::lock_guard lock(mutex_);
      ++wakes_;
      woken_.notify_all();
    };
  }
  // Waits for a wake beyond the wakes seen so far.
  bool WaitForWake(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const bool woken = woken_.wait_for(lock, limit, [this] { return wakes_ > seen_; });
    seen_ = wakes_;
    return woken;
  }
  int Wakes() {
    const std::lock_guard lock(mutex_);
    return wakes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
  int seen_ = 0;
};

}  // namespace ostrel::test
