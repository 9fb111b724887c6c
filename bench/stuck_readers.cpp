// Memory while many clients never read: one TCP entry, a crowd of
// server-side clients that take nothing, and a device that sends. Whatever
// the service queues for them shows in its peak resident memory.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "relays.h"
#include "scenarios.h"

namespace ostrel::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The device gives up on a service that takes nothing for this long.
constexpr auto kSendTimeout = 60s;

// Sends bytes in 64 KiB pieces; returns what went out before the timeout.
std::uint64_t SendFor(int fd, std::uint64_t bytes, Clock::duration timeout) {
  const std::string piece(64 * 1024, 'x');
  const auto until = Clock::now() + timeout;
  std::uint64_t sent = 0;
  while (sent < bytes && Clock::now() < until) {
    pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const auto n = ::send(fd, piece.data(), std::min<std::uint64_t>(piece.size(), bytes - sent),
                          MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<std::uint64_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
  }
  return sent;
}

}  // namespace

void MeasureStuckReaders(const Sizes& sizes, Report& report) {
  const std::uint16_t port = ReservePorts(2);
  OurRelay relay(TcpEntryLine(port, port + 1));
  relay.Start();
  std::vector<test::TcpClient> stuck;
  for (int i = 0; i < sizes.stuck_readers; ++i) stuck.emplace_back(static_cast<std::uint16_t>(port + 1));
  test::TcpClient device(port);
  const int expected = 2 + sizes.stuck_readers + 1;
  const auto until = Clock::now() + 60s;
  while (OpenSockets(relay.Pid()) < expected) {
    if (Clock::now() > until) throw std::runtime_error("ostrel did not accept every client");
    std::this_thread::sleep_for(20ms);
  }

  const double before = PeakResidentMiB(relay.Pid());
  const std::uint64_t sent = SendFor(device.Fd(), sizes.stuck_send_bytes, kSendTimeout);
  const double peak = PeakResidentMiB(relay.Pid());
  report.Add(Figure{.name = "Resident memory, peak, " + std::to_string(sizes.stuck_readers) +
                            " clients that never read while their device sends " + SizeText(sent) + " (MiB)",
                    .ours = peak});
  report.Add(Figure{.name = "Resident memory of that service before its device sends (MiB)", .ours = before});
}

}  // namespace ostrel::bench
