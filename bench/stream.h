// Bulk streams: a long, reproducible byte stream pushed through a relay in
// 64 KiB writes and checked at the far end, to one receiver or to many.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "samples.h"

namespace ostrel::bench {

using Digest = std::array<unsigned char, 32>;

Digest Sha256(std::span<const std::byte> bytes);

// Any length of stream, served from one pattern buffer: its period is no
// multiple of a write, so a lost, repeated or reordered piece changes what
// the receiver sees.
class PatternStream {
 public:
  static constexpr std::size_t kWriteSize = 64 * 1024;
  static constexpr std::size_t kMaxRead = 256 * 1024;

  PatternStream();
  // At least kMaxRead contiguous bytes of the stream from offset on.
  const std::byte* At(std::uint64_t offset) const;
  Digest Sha256(std::uint64_t length) const;

 private:
  std::string pattern_;
};

struct Transfer {
  std::chrono::nanoseconds elapsed{0};
  // Throughput of each stretch of kSliceBytes as the receiver saw it, MiB/s.
  Samples slice_mib_per_s;
  std::uint64_t received = 0;
};

constexpr std::uint64_t kSliceBytes = 16 << 20;

// Writes sink.size() bytes of the stream to `from` in 64 KiB writes, on a
// thread of its own, while this thread reads them from `to` into sink.
// Stops early when nothing arrives for ten seconds.
Transfer SendThrough(int from, int to, const PatternStream& stream, std::span<std::byte> sink);

struct FanOut {
  std::chrono::nanoseconds elapsed{0};
  // Bytes that did not arrive, or arrived altered, summed over receivers.
  std::uint64_t lost = 0;
};

// Writes `bytes` of the stream to `from` while every receiver in `to` reads
// and compares all of it, byte for byte.
FanOut SendToAll(int from, std::span<const int> to, const PatternStream& stream, std::uint64_t bytes);

}  // namespace ostrel::bench
