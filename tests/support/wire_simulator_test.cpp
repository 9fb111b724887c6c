// The simulated wire that benchmarks and the search's tests trust: bytes
// take the line's time and arrive whole, and both ends sending at once is
// seen as a collision.
#include "wire_simulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One end of the wire, as a device program opens it: raw, no echo.
class WireEnd {
 public:
  explicit WireEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    termios tio{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~WireEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  WireEnd(const WireEnd&) = delete;
  WireEnd& operator=(const WireEnd&) = delete;

  bool Open() const { return fd_ >= 0; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Receive(std::size_t n, std::chrono::milliseconds timeout) {
    std::string got;
    const auto deadline = Clock::now() + timeout;
    while (got.size() < n && Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buffer[256];
      const ssize_t r = ::read(fd_, buffer, sizeof buffer);
      if (r > 0) got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }

 private:
  int fd_;
};

TEST(WireSimulator, ARequestAndItsAnswerTakeTheLinesTimeAndNeverCollide) {
  WireSimulator wire(9600, 11, 1000us);
  WireEnd near(wire.NearPath()), far(wire.FarPath());
  ASSERT_TRUE(near.Open() && far.Open());
  const std::string request("\x01\x03\x00\x00\x00\x0A\xC5\xCD", 8), answer("\x01\x03\x02\x00\x2A\x38\x5B", 7);
  const auto sent = Clock::now();
  near.Send(request);
  EXPECT_EQ(far.Receive(request.size(), 5s), request);
  // A busy machine can only make it later.
  EXPECT_GE(Clock::now() - sent, request.size() * wire.CharTime());
  far.Send(answer);
  EXPECT_EQ(near.Receive(answer.size(), 5s), answer);
  EXPECT_EQ(wire.Collisions(), 0u);
  EXPECT_EQ(wire.Garbled(), 0u);
}

TEST(WireSimulator, BothEndsSendingAtOnceIsACollision) {
  // At 1200 baud a hundred bytes hold the wire for most of a second, so the
  // second end starts while the first is still sending, however busy the
  // machine.
  WireSimulator wire(1200, 11, 1000us);
  WireEnd near(wire.NearPath()), far(wire.FarPath());
  ASSERT_TRUE(near.Open() && far.Open());
  near.Send(std::string(100, 'n'));
  far.Send(std::string(100, 'f'));
  const auto deadline = Clock::now() + 5s;
  while (wire.Collisions() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_GT(wire.Collisions(), 0u);
}

}  // namespace
}  // namespace ostrel::test
