// A serial wire between two pseudo-terminal pairs, for tests and benchmarks
// that need what a line costs: each byte crosses at the line's speed, at its
// absolute deadline on the wire (deadlines, not sleeps, so nothing drifts),
// the wire carries one direction at a time as RS-485 does, and the far end
// starts an answer a fixed turnaround after the request's last byte. Both
// directions at once are counted as collisions, and when the two ends are
// set to other speeds or frames, what crosses is garbled, as on a real line.
// A pseudo-terminal keeps no parity bit in its settings, so two ends that
// differ only in parity are not told apart.
#pragma once

#include "loopback.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace ostrel::test {

class WireSimulator {
 public:
  // bits_per_char: start, data, parity and stop bits (11 at 8E1).
  WireSimulator(unsigned baud, unsigned bits_per_char, std::chrono::microseconds turnaround);
  ~WireSimulator();
  WireSimulator(const WireSimulator&) = delete;
  WireSimulator& operator=(const WireSimulator&) = delete;

  // The device the gateway opens, and the one the slave opens.
  const std::string& NearPath() const { return near_.SlavePath(); }
  const std::string& FarPath() const { return far_.SlavePath(); }
  std::chrono::nanoseconds CharTime() const { return char_time_; }
  std::uint64_t Collisions() const { return collisions_; }
  std::uint64_t Garbled() const { return garbled_; }

 private:
  void Run();

  PtyDevice near_, far_;
  std::chrono::nanoseconds char_time_;
  std::chrono::microseconds turnaround_;
  std::atomic<std::uint64_t> collisions_{0}, garbled_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ostrel::test
