// An 8-byte message from a device-side client to a server-side client that
// answers at once, and back: through a TCP entry, through socat listening
// on both ports, and over one direct connection.
#include <array>

#include "process_usage.h"
#include "relays.h"
#include "round_trip.h"
#include "scenarios.h"

namespace ostrel::bench {

void MeasureTcpRoundTrip(const Sizes& sizes, Report& report) {
  using namespace std::chrono_literals;
  const auto ours_port = ReservePorts(2);
  OurRelay ours(TcpEntryLine(ours_port, ours_port + 1));
  ours.Start();
  test::TcpClient ours_device(ours_port);
  test::TcpClient ours_server(ours_port + 1);
  test::WaitUntilAccepted(ours_port);
  test::WaitUntilAccepted(ours_port + 1);

  const auto socat_port = ReservePorts(2);
  SocatRelay socat(SocatListen(socat_port), SocatListen(socat_port + 1));
  // socat listens on its second port only once the first has a client.
  test::TcpClient socat_device(socat_port, 10s);
  test::TcpClient socat_server(socat_port + 1, 10s);

  DirectConnection direct;

  const Answerer ours_answer({ours_server.Fd()});
  const Answerer socat_answer({socat_server.Fd()});
  const Answerer direct_answer({direct.Far()});
  const std::array<int, 3> senders{ours_device.Fd(), socat_device.Fd(), direct.Near()};
  std::array<Samples, 3> samples;
  for (const int fd : senders) RoundTrips({&fd, 1}, sizes.warm_up);
  const auto ours_cpu = CpuTime(ours.Pid());
  const auto socat_cpu = CpuTime(socat.Pid());
  InterleavedRounds(sizes.rounds, 3, [&](int v) {
    const auto i = static_cast<std::size_t>(v);
    samples[i].Append(RoundTrips({&senders[i], 1}, sizes.round_trips / sizes.rounds));
  });
  const std::string scenario = "Round trip, TCP entry";
  AddLatencyFigures(report, scenario, samples[0], samples[1], samples[2], "direct connection");
  AddCpuFigure(report, scenario, CpuTime(ours.Pid()) - ours_cpu, CpuTime(socat.Pid()) - socat_cpu,
               sizes.round_trips / sizes.rounds * sizes.rounds);
}

}  // namespace ostrel::bench
