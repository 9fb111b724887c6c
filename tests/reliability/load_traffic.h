// The load test's traffic: many ends (sockets and pseudo-terminal masters)
// that send and receive at once, all driven from one thread with poll.
// Every byte names its sender in its top two bits and its place in that
// sender's stream in the low six, so a receiver that hears up to four
// senders interleaved still tells a lost, repeated or reordered byte; byte
// counts per sender catch the rest.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::test {

struct LoadFigures {
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;  // every copy a receiver got
  std::uint64_t chunks_sent = 0;
  std::uint64_t chunks_received = 0;
  std::chrono::microseconds max_latency{0};
  std::uint64_t bytes_missing = 0;  // sent, and not received by a receiver that should have
  std::uint64_t faults = 0;         // bytes out of order, from nobody, or ends closed
  std::string first_fault;
};

class LoadTraffic {
 public:
  // Each sender writes a chunk of 1 to kLargestChunk bytes every kTick.
  static constexpr std::chrono::milliseconds kTick{20};
  static constexpr std::size_t kLargestChunk = 512;

  LoadTraffic();
  ~LoadTraffic();
  LoadTraffic(const LoadTraffic&) = delete;
  LoadTraffic& operator=(const LoadTraffic&) = delete;

  // An end on fd, which stays the caller's; sender_id (0 to 3) marks its
  // bytes. Returns the end's number.
  std::size_t AddEnd(int fd, int sender_id, std::string name);
  // What from sends, to receives.
  void Route(std::size_t from, std::size_t to);

  // Sends for the time given, then waits up to drain for every byte to
  // arrive.
  LoadFigures Run(std::chrono::seconds duration, std::chrono::seconds drain);

 private:
  struct End;
  struct Hearing;

  void SendTick(std::chrono::steady_clock::time_point now);
  void ReadReady(End& end, std::chrono::steady_clock::time_point now);
  void Fault(const std::string& what);
  bool AllArrived() const;

  std::vector<std::unique_ptr<End>> ends_;
  LoadFigures figures_;
  std::uint32_t random_ = 2463534242u;
};

}  // namespace ostrel::test
