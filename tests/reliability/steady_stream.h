// A stream of pattern bytes sent from one end through the service to
// another, checked byte for byte as it arrives, on two threads of its own,
// while a test does something else to the service.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>

namespace ostrel::test {

class SteadyStream {
 public:
  // Sends all of the bytes or throws.
  using SendFn = std::function<void(const std::string& bytes)>;
  // Up to max bytes, fewer when the time is up or the end is closed.
  using ReceiveFn = std::function<std::string(std::size_t max, std::chrono::milliseconds timeout)>;
  // Paced sends a chunk about every millisecond; Flat out as fast as the path takes them.
  enum class Pace { kPaced, kFlatOut };

  struct Result {
    // Bytes handed to the send function; when a send failed, its chunk is
    // counted whole, as some of it may have gone out before the failure.
    std::size_t sent = 0;
    std::size_t received = 0;
    bool exact = true;  // every byte that arrived was the next one sent
    bool send_failed = false;
  };

  SteadyStream(SendFn send, ReceiveFn receive, std::uint32_t seed, Pace pace = Pace::kPaced);
  ~SteadyStream();
  SteadyStream(const SteadyStream&) = delete;
  SteadyStream& operator=(const SteadyStream&) = delete;

  std::size_t Received() const { return received_; }
  // True once bytes more than now have arrived within the timeout.
  bool WaitForMore(std::size_t bytes, std::chrono::milliseconds timeout) const;
  // Asks the sender to stop after its current chunk, without waiting.
  void StopSending() { stop_sending_ = true; }
  // Stops sending, waits until everything sent has arrived or drain is over.
  Result Finish(std::chrono::milliseconds drain = std::chrono::seconds(30));

 private:
  void SendLoop();
  void ReceiveLoop();

  SendFn send_;
  ReceiveFn receive_;
  const std::string pattern_;
  const Pace pace_;
  std::atomic<std::size_t> sent_{0};
  std::atomic<std::size_t> received_{0};
  std::atomic<bool> exact_{true};
  std::atomic<bool> send_failed_{false};
  std::atomic<bool> stop_sending_{false};
  std::atomic<bool> sending_done_{false};
  // Until Finish, the receiver waits for whatever is on its way.
  std::atomic<std::chrono::steady_clock::rep> drain_until_{std::numeric_limits<std::chrono::steady_clock::rep>::max()};
  std::thread sender_;
  std::thread receiver_;
  bool finished_ = false;
  Result result_;
};

}  // namespace ostrel::test
