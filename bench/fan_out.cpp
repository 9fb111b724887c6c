// Fan-out: one device-side client streams to many server-side clients of one
// TCP entry; each of them reads and compares every byte.
#include <vector>

#include "relays.h"
#include "scenarios.h"
#include "stream.h"

namespace ostrel::bench {

void MeasureFanOut(const Sizes& sizes, Report& report) {
  const auto port = ReservePorts(2);
  OurRelay ours(TcpEntryLine(port, port + 1));
  ours.Start();
  test::TcpClient device(port);
  std::vector<test::TcpClient> servers;
  std::vector<int> fds;
  for (int i = 0; i < sizes.fan_out_clients; ++i) fds.push_back(servers.emplace_back(port + 1).Fd());
  test::WaitUntilAccepted(port);
  test::WaitUntilAccepted(port + 1);

  const PatternStream stream;
  Samples aggregate;
  std::uint64_t lost = 0;
  for (int round = 0; round < sizes.fan_out_rounds && lost == 0; ++round) {
    const FanOut f = SendToAll(device.Fd(), fds, stream, sizes.fan_out_bytes);
    lost += f.lost;
    const double delivered = static_cast<double>(sizes.fan_out_bytes * fds.size() - f.lost);
    aggregate.Add(delivered / (1 << 20) / std::chrono::duration<double>(f.elapsed).count());
  }

  const std::string what = "Fan-out of " + SizeText(sizes.fan_out_bytes) + " to " +
                           std::to_string(sizes.fan_out_clients) + " server-side clients";
  report.Add(Figure{.name = what + ", aggregate, median (MiB/s)", .ours = aggregate.Median(), .decimals = 0});
  report.Add(Figure{.name = "Fan-out, bytes lost or altered",
                    .ours = static_cast<double>(lost),
                    .decimals = 0,
                    .target = "0",
                    .met = lost == 0});
}

}  // namespace ostrel::bench
