// A readiness set of descriptors, each with a tag that says what it is to
// its owner. Level-triggered: a descriptor with bytes left stays ready.
#pragma once

#include <sys/epoll.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <stdexcept>

namespace ostrel::bench {

class Epoll {
 public:
  Epoll() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("epoll_create1 failed");
  }
  ~Epoll() { ::close(fd_); }
  Epoll(const Epoll&) = delete;
  Epoll& operator=(const Epoll&) = delete;

  void Add(int fd, std::uint64_t tag) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = tag;
    if (::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &ev) != 0) throw std::runtime_error("epoll_ctl failed");
  }
  void Remove(int fd) { ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr); }
  // Ready descriptors, at most events.size(); 0 when none became ready in time.
  int Wait(std::span<epoll_event> events, int timeout_ms) {
    return ::epoll_wait(fd_, events.data(), static_cast<int>(events.size()), timeout_ms);
  }

 private:
  int fd_;
};

}  // namespace ostrel::bench
