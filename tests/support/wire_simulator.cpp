#include "wire_simulator.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <utility>

namespace ostrel::test {

namespace {

using Clock = std::chrono::steady_clock;

// What a pseudo-terminal's far end was set to: speed and frame.
struct Frame {
  speed_t speed = 0;
  tcflag_t bits = 0;
  bool operator==(const Frame&) const = default;
};

Frame FrameOf(int master) {
  termios tio{};
  if (::tcgetattr(master, &tio) != 0) return {};
  return {cfgetospeed(&tio), tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)};
}

}  // namespace

WireSimulator::WireSimulator(unsigned baud, unsigned bits_per_char, std::chrono::microseconds turnaround)
    : char_time_(std::chrono::nanoseconds(1'000'000'000ull * bits_per_char / baud)), turnaround_(turnaround) {
  thread_ = std::thread([this] { Run(); });
}

WireSimulator::~WireSimulator() {
  stop_ = true;
  thread_.join();
}

void WireSimulator::Run() {
  struct Byte {
    Clock::time_point due;
    std::uint8_t value;
  };
  // Bytes on the wire towards each end, and when the wire is free again.
  std::deque<Byte> to_far, to_near;
  Clock::time_point wire_free{}, near_sent_end{};
  const int near = near_.MasterFd(), far = far_.MasterFd();
  while (!stop_) {
    const auto now = Clock::now();
    // Sleep until the next byte is due, or something is read.
    int wait_ms = 1;
    pollfd fds[2] = {{near, POLLIN, 0}, {far, POLLIN, 0}};
    ::poll(fds, 2, (to_far.empty() && to_near.empty()) ? wait_ms : 0);
    const bool garble = !(FrameOf(near) == FrameOf(far));
    for (int side = 0; side < 2; ++side) {
      if (!(fds[side].revents & POLLIN)) continue;
      std::uint8_t buffer[512];
      const ssize_t n = ::read(fds[side].fd, buffer, sizeof buffer);
      if (n <= 0) continue;
      auto& queue = side == 0 ? to_far : to_near;
      const auto& other = side == 0 ? to_near : to_far;
      if (!other.empty() && other.back().due > Clock::now()) collisions_ += static_cast<std::uint64_t>(n);
      // A far end's answer starts a turnaround after the request's end.
      Clock::time_point start = std::max(Clock::now(), wire_free);
      if (side == 1 && queue.empty()) start = std::max(start, near_sent_end + turnaround_);
      for (ssize_t i = 0; i < n; ++i) {
        start += char_time_;
        std::uint8_t value = buffer[i];
        if (garble) {
          value = static_cast<std::uint8_t>(value ^ 0x5A);
          ++garbled_;
        }
        queue.push_back({start, value});
      }
      wire_free = start;
      if (side == 0) near_sent_end = start;
    }
    // Deliver what is due, each byte at its own deadline.
    for (auto [queue, fd] : {std::pair{&to_far, far}, std::pair{&to_near, near}}) {
      std::uint8_t out[512];
      std::size_t count = 0;
      const auto at = Clock::now();
      while (!queue->empty() && queue->front().due <= at && count < sizeof out) {
        out[count++] = queue->front().value;
        queue->pop_front();
      }
      if (count > 0) (void)!::write(fd, out, count);
    }
    (void)now;
  }
}

}  // namespace ostrel::test
