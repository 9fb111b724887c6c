// Scale: services with one, hundreds and thousands of TCP entries, all
// running side by side. Figures per service: the round trip entry after
// entry and with every entry in flight at once, the start until every
// listener accepts, resident memory, and CPU time while idle.
#include "process_usage.h"
#include "relays.h"
#include "round_trip.h"
#include "scale_rig.h"
#include "scenarios.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace ostrel::bench {

namespace {

using namespace std::chrono_literals;

// The figures the targets name.
constexpr int kTargetEntries = 400;
constexpr double kRoundTripAllowance = 1.2;
constexpr double kMemoryLimitMiB = 20;
constexpr double kIdleCpuLimitPercent = 0.1;

std::string EntriesText(int entries) { return std::to_string(entries) + (entries == 1 ? " entry" : " entries"); }

double Percent(std::chrono::nanoseconds part, std::chrono::nanoseconds whole) {
  return 100.0 * static_cast<double>(part.count()) / static_cast<double>(whole.count());
}

// A socat relay with a client on each side that has carried some traffic:
// socat's own cost for comparison with one entry.
struct SocatAtRest {
  SocatAtRest()
      : port(ReservePorts(2)),
        relay(SocatListen(port), SocatListen(port + 1)),
        device(port, 10s),
        server(port + 1, 10s),
        answerer({server.Fd()}) {
    const int fd = device.Fd();
    RoundTrips({&fd, 1}, 100);
  }
  std::uint16_t port;
  SocatRelay relay;
  test::TcpClient device;
  test::TcpClient server;
  Answerer answerer;
};

}  // namespace

void MeasureScale(const Sizes& sizes, Report& report) {
  std::vector<std::unique_ptr<ScaleRig>> rigs;
  for (const int entries : sizes.scale_entries) {
    // With half as many again listening clients, 400 entries hold 1,000
    // connections.
    rigs.push_back(std::make_unique<ScaleRig>(entries, entries / 2));
    rigs.back()->Start();
  }
  const auto count = static_cast<int>(rigs.size());

  // Every entry carries a message before anything is timed.
  for (auto& rig : rigs) rig->RoundTripsInTurn(std::max(rig->Entries(), sizes.warm_up));

  std::vector<Samples> in_turn(rigs.size());
  InterleavedRounds(sizes.rounds, count, [&](int v) {
    const auto i = static_cast<std::size_t>(v);
    in_turn[i].Append(rigs[i]->RoundTripsInTurn(sizes.round_trips / sizes.rounds));
  });

  std::vector<Samples> at_once(rigs.size());
  std::vector<std::chrono::nanoseconds> at_once_time(rigs.size(), 0ns);
  InterleavedRounds(sizes.rounds, count, [&](int v) {
    const auto i = static_cast<std::size_t>(v);
    const int per_entry = std::max(1, sizes.round_trips / sizes.rounds / rigs[i]->Entries());
    std::chrono::nanoseconds elapsed{0};
    at_once[i].Append(rigs[i]->RoundTripsAtOnce(per_entry, elapsed));
    at_once_time[i] += elapsed;
  });
  std::vector<double> at_once_rate(rigs.size());
  for (std::size_t i = 0; i < rigs.size(); ++i) {
    at_once_rate[i] = static_cast<double>(at_once[i].Size()) / std::chrono::duration<double>(at_once_time[i]).count();
  }

  const SocatAtRest socat;
  std::vector<pid_t> pids;
  for (const auto& rig : rigs) pids.push_back(rig->Pid());
  pids.push_back(socat.relay.Pid());
  std::vector<double> peak_mib;
  for (const pid_t pid : pids) peak_mib.push_back(PeakResidentMiB(pid));

  // All of them idle at the same time: each is measured on its own CPU time.
  std::vector<std::chrono::nanoseconds> cpu_before;
  for (const pid_t pid : pids) cpu_before.push_back(CpuTime(pid));
  const auto idle_start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(sizes.idle);
  const auto idle_time = std::chrono::steady_clock::now() - idle_start;
  std::vector<double> idle_percent;
  for (std::size_t i = 0; i < pids.size(); ++i) idle_percent.push_back(Percent(CpuTime(pids[i]) - cpu_before[i], idle_time));

  const std::size_t base = 0;
  const std::string base_name = EntriesText(rigs[base]->Entries());
  for (std::size_t i = 1; i < rigs.size(); ++i) {
    const int entries = rigs[i]->Entries();
    for (const auto& [what, p] : {std::pair{"median", 50.0}, std::pair{"p99", 99.0}}) {
      const double ours = in_turn[i].Percentile(p);
      const double one = in_turn[base].Percentile(p);
      const bool targeted = entries == kTargetEntries;
      report.Add(Figure{.name = "Round trip, " + EntriesText(entries) + " in turn, " + what + " (µs; floor: " +
                                base_name + ")",
                        .ours = ours,
                        .floor = one,
                        .target = targeted ? "≤ 1.2 × floor" : "",
                        .met = targeted ? std::optional<bool>(ours <= kRoundTripAllowance * one) : std::nullopt});
    }
  }
  for (std::size_t i = 1; i < rigs.size(); ++i) {
    const std::string entries = EntriesText(rigs[i]->Entries());
    report.Add(Figure{.name = "Round trips per second, " + entries + " at once (floor: " + base_name + ")",
                      .ours = at_once_rate[i],
                      .floor = at_once_rate[base],
                      .decimals = 0});
    for (const auto& [what, p] : {std::pair{"median", 50.0}, std::pair{"p99", 99.0}}) {
      report.Add(Figure{.name = "Round trip, " + entries + " at once, " + what + " (µs; floor: " + base_name + ")",
                        .ours = at_once[i].Percentile(p),
                        .floor = at_once[base].Percentile(p)});
    }
  }
  for (std::size_t i = 0; i < rigs.size(); ++i) {
    report.Add(Figure{.name = "Start until every listener accepts, " + EntriesText(rigs[i]->Entries()) + " (ms)",
                      .ours = std::chrono::duration<double, std::milli>(rigs[i]->StartTime()).count()});
  }
  for (std::size_t i = 0; i < rigs.size(); ++i) {
    const bool targeted = rigs[i]->Entries() == kTargetEntries;
    report.Add(Figure{.name = "Resident memory, peak, " + EntriesText(rigs[i]->Entries()) + ", " +
                              std::to_string(rigs[i]->Connections()) + " connections (MiB)",
                      .ours = peak_mib[i],
                      .socat = i == base ? std::optional<double>(peak_mib.back()) : std::nullopt,
                      .target = targeted ? "< 20 MiB" : "",
                      .met = targeted ? std::optional<bool>(peak_mib[i] < kMemoryLimitMiB) : std::nullopt});
  }
  const auto idle_seconds = std::to_string(sizes.idle.count());
  for (std::size_t i = 0; i < rigs.size(); ++i) {
    report.Add(Figure{.name = "CPU while idle for " + idle_seconds + " s, " + EntriesText(rigs[i]->Entries()) +
                              " (% of a core)",
                      .ours = idle_percent[i],
                      .socat = i == base ? std::optional<double>(idle_percent.back()) : std::nullopt,
                      .decimals = 3,
                      .target = "< 0.1%",
                      .met = idle_percent[i] < kIdleCpuLimitPercent});
  }
  for (std::size_t i = 0; i < rigs.size(); ++i) {
    report.Add(Distribution{"Round trip, entry after entry", EntriesText(rigs[i]->Entries()), in_turn[i]});
  }
}

}  // namespace ostrel::bench
