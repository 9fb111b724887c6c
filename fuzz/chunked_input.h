// Splits a fuzz input into reads that arrive at chosen times: each read is
// a length byte, a gap byte (milliseconds since the previous read) and up to
// that many bytes, so one input plays a stream cut anywhere, fast or slow.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel::fuzz {

struct Read {
  std::chrono::milliseconds gap;
  std::span<const std::uint8_t> bytes;
};

class ChunkedInput {
 public:
  ChunkedInput(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}
  bool Next(Read& read) {
    if (rest_.size() < 2) return false;
    const std::size_t length = std::min<std::size_t>(rest_[0], rest_.size() - 2);
    read.gap = std::chrono::milliseconds(rest_[1] * 4);
    read.bytes = rest_.subspan(2, length);
    rest_ = rest_.subspan(2 + length);
    return true;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace ostrel::fuzz
