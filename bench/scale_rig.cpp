#include "scale_rig.h"

#include <stdexcept>
#include <thread>

#include "process_usage.h"

namespace ostrel::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 60s;

}  // namespace

// Device ports come first, then the server ports, entry by entry.
ScaleRig::ScaleRig(int entries, int listening_clients)
    : entries_(entries),
      listening_clients_(listening_clients),
      first_port_(ReservePorts(2 * entries)),
      relay_(Table()) {}

std::string ScaleRig::Table() const {
  std::string table;
  for (int k = 0; k < entries_; ++k) {
    table += TcpEntryLine(static_cast<std::uint16_t>(first_port_ + k),
                          static_cast<std::uint16_t>(first_port_ + entries_ + k));
  }
  return table;
}

void ScaleRig::Start() {
  // The service opens the device listeners first, then the server ones, in
  // entry order: once the last accepts, all do.
  const auto last_port = static_cast<std::uint16_t>(first_port_ + 2 * entries_ - 1);
  const auto launched = Clock::now();
  relay_.Launch();
  while (!test::PortAcceptsConnections(last_port)) {
    if (Clock::now() - launched > kStartTimeout) throw std::runtime_error("ostrel never listened on all ports");
    std::this_thread::sleep_for(1ms);
  }
  start_time_ = Clock::now() - launched;

  for (int k = 0; k < entries_; ++k) {
    devices_.emplace_back(static_cast<std::uint16_t>(first_port_ + k));
    device_fds_.push_back(devices_.back().Fd());
  }
  for (int k = 0; k < entries_; ++k) servers_.emplace_back(static_cast<std::uint16_t>(first_port_ + entries_ + k));
  for (int k = 0; k < listening_clients_; ++k) listeners_.emplace_back(static_cast<std::uint16_t>(first_port_ + k));

  const int expected = 2 * entries_ + Connections();
  const auto until = Clock::now() + kStartTimeout;
  while (OpenSockets(Pid()) < expected) {
    if (Clock::now() > until) throw std::runtime_error("ostrel did not accept every client");
    std::this_thread::sleep_for(20ms);
  }

  std::vector<int> answering;
  std::vector<int> listening;
  for (const auto& s : servers_) answering.push_back(s.Fd());
  for (const auto& l : listeners_) listening.push_back(l.Fd());
  answerer_ = std::make_unique<Answerer>(answering, listening);
}

Samples ScaleRig::RoundTripsInTurn(int count) {
  Samples samples = RoundTrips(device_fds_, count, next_entry_);
  next_entry_ = (next_entry_ + static_cast<std::size_t>(count)) % device_fds_.size();
  return samples;
}

Samples ScaleRig::RoundTripsAtOnce(int per_entry, std::chrono::nanoseconds& elapsed) {
  return bench::RoundTripsAtOnce(device_fds_, per_entry, elapsed);
}

}  // namespace ostrel::bench
