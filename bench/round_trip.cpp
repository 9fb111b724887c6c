#include "round_trip.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ostrel::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMessageSize = 8;
constexpr int kAnswerTimeoutMs = 5000;
// How often an idle answerer looks whether it should stop.
constexpr int kStopCheckMs = 50;

std::uint64_t next_sequence = 1;

bool TryWriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void SendMessage(int fd, std::uint64_t sequence) {
  if (!TryWriteAll(fd, &sequence, kMessageSize))
    throw std::runtime_error(std::string("write: ") + std::strerror(errno));
}

// One read towards a whole message; true once message holds all of it.
// Reads only once, so that a ready descriptor never blocks.
bool ReadMessage(int fd, char* message, std::size_t& have) {
  const ssize_t n = ::read(fd, message + have, kMessageSize - have);
  if (n < 0 && errno == EINTR) return false;
  if (n <= 0) throw std::runtime_error("connection closed during a round trip");
  have += static_cast<std::size_t>(n);
  return have == kMessageSize;
}

void CheckAnswer(const char* message, std::uint64_t sequence) {
  if (std::memcmp(message, &sequence, kMessageSize) != 0) {
    throw std::runtime_error("round trip " + std::to_string(sequence) + " came back altered");
  }
}

std::chrono::nanoseconds RoundTrip(int fd, std::uint64_t sequence) {
  char message[kMessageSize];
  std::size_t have = 0;
  const auto sent = Clock::now();
  SendMessage(fd, sequence);
  while (have < kMessageSize) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kAnswerTimeoutMs) <= 0) {
      throw std::runtime_error("round trip " + std::to_string(sequence) + " got no answer");
    }
    ReadMessage(fd, message, have);
  }
  const auto back = Clock::now();
  CheckAnswer(message, sequence);
  return back - sent;
}

// The tag of an answerer's connection: its descriptor, and whether it answers.
constexpr std::uint64_t kAnswers = std::uint64_t{1} << 32;

}  // namespace

Answerer::Answerer(std::vector<int> answering, std::vector<int> listening) {
  for (const int fd : answering) epoll_.Add(fd, kAnswers | static_cast<std::uint32_t>(fd));
  for (const int fd : listening) epoll_.Add(fd, static_cast<std::uint32_t>(fd));
  thread_ = std::thread([this] { Run(); });
}

Answerer::~Answerer() {
  stop_ = true;
  thread_.join();
}

void Answerer::Run() {
  std::vector<char> buffer(64 * 1024);
  std::array<epoll_event, 64> events;
  while (!stop_) {
    const int ready = epoll_.Wait(events, kStopCheckMs);
    for (int i = 0; i < ready; ++i) {
      const auto tag = events[static_cast<std::size_t>(i)].data.u64;
      const int fd = static_cast<int>(tag & 0xffffffffu);
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      // A connection the relay closed is of no more use; the measuring side
      // notices the missing answers.
      if (n <= 0) {
        epoll_.Remove(fd);
        continue;
      }
      if ((tag & kAnswers) && !TryWriteAll(fd, buffer.data(), static_cast<std::size_t>(n))) epoll_.Remove(fd);
    }
  }
}

PtyAnswerer::PtyAnswerer(test::PtyDevice& device)
    : thread_([this, &device] {
        while (!stop_) {
          const std::string message = device.Receive(kMessageSize, std::chrono::milliseconds(kStopCheckMs));
          if (!message.empty()) device.Send(message);
        }
      }) {}

PtyAnswerer::~PtyAnswerer() {
  stop_ = true;
  thread_.join();
}

Samples RoundTrips(std::span<const int> fds, int count, std::size_t first) {
  Samples samples;
  for (int i = 0; i < count; ++i) {
    samples.Add(RoundTrip(fds[(first + static_cast<std::size_t>(i)) % fds.size()], next_sequence++));
  }
  return samples;
}

Samples RoundTripsAtOnce(std::span<const int> fds, int per_connection, std::chrono::nanoseconds& elapsed) {
  struct InFlight {
    std::uint64_t sequence = 0;
    Clock::time_point sent;
    char message[kMessageSize];
    std::size_t have = 0;
    int left = 0;
  };
  std::vector<InFlight> flights(fds.size());
  Epoll epoll;
  Samples samples;
  const auto start = Clock::now();
  std::size_t busy = fds.size();
  for (std::size_t i = 0; i < fds.size(); ++i) {
    epoll.Add(fds[i], i);
    flights[i].left = per_connection;
    flights[i].sequence = next_sequence++;
    flights[i].sent = Clock::now();
    SendMessage(fds[i], flights[i].sequence);
  }
  std::array<epoll_event, 256> events;
  while (busy > 0) {
    const int ready = epoll.Wait(events, kAnswerTimeoutMs);
    if (ready <= 0) throw std::runtime_error(std::to_string(busy) + " round trips got no answer");
    const auto now = Clock::now();
    for (int e = 0; e < ready; ++e) {
      const auto i = static_cast<std::size_t>(events[static_cast<std::size_t>(e)].data.u64);
      InFlight& f = flights[i];
      if (!ReadMessage(fds[i], f.message, f.have)) continue;
      CheckAnswer(f.message, f.sequence);
      samples.Add(now - f.sent);
      f.have = 0;
      if (--f.left == 0) {
        epoll.Remove(fds[i]);
        --busy;
        continue;
      }
      f.sequence = next_sequence++;
      f.sent = Clock::now();
      SendMessage(fds[i], f.sequence);
    }
  }
  elapsed = Clock::now() - start;
  return samples;
}

}  // namespace ostrel::bench
