// Work that runs on a thread of its own beside a test's checks, such as a
// sender that keeps a stream flowing while the test reads it. A check that
// fails leaves the test early; the thread is still stopped and joined then,
// and a send it is blocked in is cut by shutting its socket down, so that a
// failing test reports instead of aborting or hanging its process.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace ostrel::test {

class SideThread {
 public:
  // Runs work(stop) on a new thread; cut_fd is the socket to shut down when
  // the thread must be freed from a blocked send (-1: none).
  SideThread(int cut_fd, std::function<void(std::stop_token)> work);
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // Waits up to timeout for the work to end by itself, then stops and cuts
  // it. Returns "" when it ended by itself, or else what went wrong.
  std::string Join(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  void StopAndCut();

  int cut_fd_;
  std::atomic<bool> done_{false};
  std::string error_;  // written by the thread before done_
  std::jthread thread_;
};

}  // namespace ostrel::test
