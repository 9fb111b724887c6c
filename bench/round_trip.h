// Round trips: an 8-byte message out and the same bytes back, timed on the
// sending side with nothing but a write, a poll and a read in between. The
// far side answers from a thread of its own, as a separate program would.
#pragma once

#include <atomic>
#include <chrono>
#include <span>
#include <thread>
#include <vector>

#include "epoll.h"
#include "loopback.h"
#include "samples.h"

namespace ostrel::bench {

// Sends back every byte that arrives on an answering connection, at once,
// and reads and discards what arrives on a listening one.
class Answerer {
 public:
  explicit Answerer(std::vector<int> answering, std::vector<int> listening = {});
  ~Answerer();
  Answerer(const Answerer&) = delete;
  Answerer& operator=(const Answerer&) = delete;

 private:
  void Run();

  Epoll epoll_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The device at the master side of a pseudo-terminal, answering every
// message at once.
class PtyAnswerer {
 public:
  explicit PtyAnswerer(test::PtyDevice& device);
  ~PtyAnswerer();
  PtyAnswerer(const PtyAnswerer&) = delete;
  PtyAnswerer& operator=(const PtyAnswerer&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// count round trips, one at a time, going round the connections in turn
// from fds[first]; microseconds each. Throws when an answer is wrong or
// does not come.
Samples RoundTrips(std::span<const int> fds, int count, std::size_t first = 0);

// Every connection keeps one message in flight at once until each has made
// per_connection round trips; microseconds each, and the whole time taken.
Samples RoundTripsAtOnce(std::span<const int> fds, int per_connection, std::chrono::nanoseconds& elapsed);

}  // namespace ostrel::bench
