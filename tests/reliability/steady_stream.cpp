#include "steady_stream.h"

#include "loopback.h"

#include <algorithm>
#include <exception>

namespace ostrel::test {

namespace {

constexpr std::size_t kPatternSize = 1 << 20;
constexpr std::size_t kLargestChunk = 16 * 1024;

}  // namespace

SteadyStream::SteadyStream(SendFn send, ReceiveFn receive, std::uint32_t seed, Pace pace)
    : send_(std::move(send)), receive_(std::move(receive)), pattern_(PatternBytes(kPatternSize, seed)), pace_(pace) {
  sender_ = std::thread([this] { SendLoop(); });
  receiver_ = std::thread([this] { ReceiveLoop(); });
}

SteadyStream::~SteadyStream() { Finish(std::chrono::seconds(0)); }

void SteadyStream::SendLoop() {
  // Chunk sizes wander between 1 byte and 16 KiB.
  std::uint32_t x = 12345;
  while (!stop_sending_) {
    x = x * 1103515245u + 12345u;
    const std::size_t at = sent_ % kPatternSize;
    const std::size_t n = std::min<std::size_t>(1 + (x >> 8) % kLargestChunk, kPatternSize - at);
    try {
      send_(pattern_.substr(at, n));
    } catch (const std::exception&) {
      sent_ += n;
      send_failed_ = true;
      break;
    }
    sent_ += n;
    if (pace_ == Pace::kPaced) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sending_done_ = true;
}

void SteadyStream::ReceiveLoop() {
  for (;;) {
    if (sending_done_) {
      if (received_ >= sent_) return;
      if (std::chrono::steady_clock::now().time_since_epoch().count() > drain_until_) return;
    }
    const std::string part = receive_(64 * 1024, std::chrono::milliseconds(50));
    if (part.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    for (std::size_t i = 0; i < part.size();) {
      const std::size_t at = (received_ + i) % kPatternSize;
      const std::size_t n = std::min(part.size() - i, kPatternSize - at);
      if (part.compare(i, n, pattern_, at, n) != 0) {
        exact_ = false;
        received_ += i;
        return;
      }
      i += n;
    }
    received_ += part.size();
  }
}

bool SteadyStream::WaitForMore(std::size_t bytes, std::chrono::milliseconds timeout) const {
  const std::size_t target = received_ + bytes;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (received_ < target && exact_) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return received_ >= target;
}

SteadyStream::Result SteadyStream::Finish(std::chrono::milliseconds drain) {
  if (finished_) return result_;
  finished_ = true;
  drain_until_ = (std::chrono::steady_clock::now() + drain).time_since_epoch().count();
  stop_sending_ = true;
  sender_.join();
  receiver_.join();
  result_ = {sent_, received_, exact_, send_failed_};
  return result_;
}

}  // namespace ostrel::test
