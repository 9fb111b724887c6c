#include "stream.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "epoll.h"
#include "loopback.h"

namespace ostrel::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPeriod = (4 << 20) + 4099;
constexpr int kStallTimeoutMs = 10'000;

struct DigestContext {
  DigestContext() : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
  void Update(const void* data, std::size_t n) { EVP_DigestUpdate(ctx, data, n); }
  Digest Final() {
    Digest d{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, d.data(), &n);
    return d;
  }
  EVP_MD_CTX* ctx;
};

// Writes the stream's first `bytes` to fd in 64 KiB writes; false when the
// connection fails.
bool WriteStream(int fd, const PatternStream& stream, std::uint64_t bytes) {
  for (std::uint64_t offset = 0; offset < bytes;) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(PatternStream::kWriteSize, bytes - offset));
    const ssize_t n = ::write(fd, stream.At(offset), size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

double MiBPerSecond(std::uint64_t bytes, std::chrono::nanoseconds elapsed) {
  return static_cast<double>(bytes) / (1 << 20) / std::chrono::duration<double>(elapsed).count();
}

// The writer of a transfer. Joined on destruction; a writer stuck because
// the far end stopped reading is released by shutting its connection.
class StreamWriter {
 public:
  StreamWriter(int fd, const PatternStream& stream, std::uint64_t bytes)
      : fd_(fd), thread_([fd, &stream, bytes] { WriteStream(fd, stream, bytes); }) {}
  ~StreamWriter() {
    if (!finished_) ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
  }
  void Finished() { finished_ = true; }

 private:
  int fd_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace

Digest Sha256(std::span<const std::byte> bytes) {
  DigestContext digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.Final();
}

PatternStream::PatternStream() : pattern_(test::PatternBytes(kPeriod, 6)) {
  // The head again after the end, so that a read across the end of a period
  // is one contiguous piece.
  pattern_.append(pattern_, 0, kMaxRead);
}

const std::byte* PatternStream::At(std::uint64_t offset) const {
  return reinterpret_cast<const std::byte*>(pattern_.data()) + offset % kPeriod;
}

Digest PatternStream::Sha256(std::uint64_t length) const {
  DigestContext digest;
  for (std::uint64_t offset = 0; offset < length;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kWriteSize, length - offset));
    digest.Update(At(offset), n);
    offset += n;
  }
  return digest.Final();
}

Transfer SendThrough(int from, int to, const PatternStream& stream, std::span<std::byte> sink) {
  Transfer result;
  const auto start = Clock::now();
  auto slice_start = start;
  std::uint64_t next_slice = kSliceBytes;
  {
    StreamWriter writer(from, stream, sink.size());
    while (result.received < sink.size()) {
      pollfd p{to, POLLIN, 0};
      if (::poll(&p, 1, kStallTimeoutMs) <= 0) break;
      const auto want = std::min<std::uint64_t>(PatternStream::kMaxRead, sink.size() - result.received);
      const ssize_t n = ::read(to, sink.data() + result.received, static_cast<std::size_t>(want));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.received += static_cast<std::uint64_t>(n);
      if (result.received >= next_slice) {
        const auto now = Clock::now();
        result.slice_mib_per_s.Add(MiBPerSecond(kSliceBytes, now - slice_start));
        slice_start = now;
        next_slice += kSliceBytes;
      }
    }
    result.elapsed = Clock::now() - start;
    if (result.received == sink.size()) writer.Finished();
  }
  return result;
}

FanOut SendToAll(int from, std::span<const int> to, const PatternStream& stream, std::uint64_t bytes) {
  struct Receiver {
    std::uint64_t offset = 0;
    bool intact = true;
  };
  std::vector<Receiver> receivers(to.size());
  Epoll epoll;
  for (std::size_t i = 0; i < to.size(); ++i) epoll.Add(to[i], i);
  std::vector<std::byte> buffer(PatternStream::kMaxRead);
  std::vector<epoll_event> events(to.size());
  std::size_t busy = to.size();
  FanOut result;
  const auto start = Clock::now();
  {
    StreamWriter writer(from, stream, bytes);
    while (busy > 0) {
      const int ready = epoll.Wait(events, kStallTimeoutMs);
      if (ready <= 0) break;
      for (int e = 0; e < ready; ++e) {
        const auto i = static_cast<std::size_t>(events[static_cast<std::size_t>(e)].data.u64);
        Receiver& r = receivers[i];
        const auto want = std::min<std::uint64_t>(buffer.size(), bytes - r.offset);
        const ssize_t n = ::read(to[i], buffer.data(), static_cast<std::size_t>(want));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0 && std::memcmp(buffer.data(), stream.At(r.offset), static_cast<std::size_t>(n)) != 0)
          r.intact = false;
        if (n > 0) r.offset += static_cast<std::uint64_t>(n);
        if (n <= 0 || r.offset == bytes) {
          epoll.Remove(to[i]);
          --busy;
        }
      }
    }
    result.elapsed = Clock::now() - start;
    if (busy == 0) writer.Finished();
  }
  for (const auto& r : receivers) result.lost += r.intact ? bytes - r.offset : bytes;
  return result;
}

}  // namespace ostrel::bench
