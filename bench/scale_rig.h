// One service with many TCP entries and a client on each side of every
// entry, plus extra device-side clients that only listen, so that the
// service holds as many connections as a busy installation.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "relays.h"
#include "round_trip.h"

namespace ostrel::bench {

class ScaleRig {
 public:
  ScaleRig(int entries, int listening_clients);

  // Starts the service, times it until its last listener accepts, then
  // connects every client and waits until the service holds them all.
  void Start();

  int Entries() const { return entries_; }
  int Connections() const { return static_cast<int>(devices_.size() + servers_.size() + listeners_.size()); }
  std::chrono::nanoseconds StartTime() const { return start_time_; }
  pid_t Pid() const { return relay_.Pid(); }

  // count round trips, one at a time, on entry after entry.
  Samples RoundTripsInTurn(int count);
  // Every entry with a round trip in flight at once, per_entry each.
  Samples RoundTripsAtOnce(int per_entry, std::chrono::nanoseconds& elapsed);

 private:
  std::string Table() const;

  int entries_;
  int listening_clients_;
  std::uint16_t first_port_;
  std::chrono::nanoseconds start_time_{0};
  std::vector<test::TcpClient> devices_;
  std::vector<test::TcpClient> servers_;
  std::vector<test::TcpClient> listeners_;
  std::vector<int> device_fds_;
  std::unique_ptr<Answerer> answerer_;
  std::size_t next_entry_ = 0;
  // Stopped first, so that the service closes every connection: the
  // connections that linger afterwards then hold its ports, not ephemeral
  // ones that later measurements need.
  OurRelay relay_;
};

}  // namespace ostrel::bench
