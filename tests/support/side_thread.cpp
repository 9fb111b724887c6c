#include "side_thread.h"

#include <exception>
#include <sys/socket.h>

namespace ostrel::test {

SideThread::SideThread(int cut_fd, std::function<void(std::stop_token)> work)
    : cut_fd_(cut_fd), thread_([this, work = std::move(work)](std::stop_token stop) {
        try {
          work(stop);
        } catch (const std::exception& e) {
          error_ = e.what();
        }
        done_ = true;
      }) {}

SideThread::~SideThread() {
  if (thread_.joinable()) {
    StopAndCut();
    thread_.join();
  }
}

std::string SideThread::Join(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return error_;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const bool by_itself = done_;
  if (!by_itself) StopAndCut();
  thread_.join();
  if (!by_itself) return "did not end within " + std::to_string(timeout.count()) + " ms";
  return error_;
}

void SideThread::StopAndCut() {
  thread_.request_stop();
  if (cut_fd_ >= 0) ::shutdown(cut_fd_, SHUT_RDWR);
}

}  // namespace ostrel::test
