// Scale: services with one, hundreds and thousands of TCP entries, all
// running side by side. Figures per service: the round trip entry after
// entry and with every entry in flight at once, the start until every
// listener accepts, resident memory, and CPU time while idle. The same round
// trips over as many direct connections, with no relay, show what the
// system itself adds when traffic goes round many connections.
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "relays.h"
#include "round_trip.h"
#include "scale_rig.h"
#include "scenarios.h"

namespace ostrel::bench {

namespace {

using namespace std::chrono_literals;

// The figures the targets name.
constexpr int kTargetEntries = 400;
constexpr double kRoundTripAllowance = 1.2;
constexpr double kMemoryLimitMiB = 20;
constexpr double kIdleCpuLimitPercent = 0.1;

std::string EntriesText(int entries) { return std::to_string(entries) + (entries == 1 ? " entry" : " entries"); }

std::string ConnectionsText(int connections) {
  return std::to_string(connections) + (connections == 1 ? " direct connection" : " direct connections");
}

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

// count direct connections with a peer answering on each.
class DirectFleet {
 public:
  explicit DirectFleet(int count) {
    std::vector<int> far;
    for (int i = 0; i < count; ++i) {
      const auto& c = connections_.emplace_back(std::make_unique<DirectConnection>());
      near_.push_back(c->Near());
      far.push_back(c->Far());
    }
    answerer_ = std::make_unique<Answerer>(far);
  }

  Samples RoundTripsInTurn(int count) {
    Samples samples = RoundTrips(near_, count, next_);
    next_ = (next_ + static_cast<std::size_t>(count)) % near_.size();
    return samples;
  }

 private:
  std::vector<std::unique_ptr<DirectConnection>> connections_;
  std::vector<int> near_;
  std::unique_ptr<Answerer> answerer_;
  std::size_t next_ = 0;
};

// Round trips in turn, interleaved across the parties, after every one of
// the connections each goes round (lanes) has carried a message.
template <class Party>
std::vector<Samples> InTurn(const Sizes& sizes, std::vector<std::unique_ptr<Party>>& parties,
                            const std::vector<int>& lanes) {
  for (std::size_t i = 0; i < parties.size(); ++i) parties[i]->RoundTripsInTurn(std::max(lanes[i], sizes.warm_up));
  std::vector<Samples> samples(parties.size());
  InterleavedRounds(sizes.rounds, static_cast<int>(parties.size()), [&](int v) {
    const auto i = static_cast<std::size_t>(v);
    samples[i].Append(parties[i]->RoundTripsInTurn(sizes.round_trips / sizes.rounds));
  });
  return samples;
}

// Each size against the first; the target applies to relays, not to the
// system's own direct connections.
void AddInTurnFigures(Report& report, const std::vector<Samples>& samples, const std::vector<int>& sizes,
                      std::string (*name)(int), bool targeted_kind) {
  for (std::size_t i = 1; i < samples.size(); ++i) {
    for (const auto& [what, p] : {std::pair{"median", 50.0}, std::pair{"p99", 99.0}}) {
      const double many = samples[i].Percentile(p);
      const double one = samples[0].Percentile(p);
      const bool targeted = targeted_kind && sizes[i] == kTargetEntries;
      report.Add(
          Figure{.name = "Round trip, " + name(sizes[i]) + " in turn, " + what + " (µs; floor: " + name(sizes[0]) + ")",
                 .ours = many,
                 .floor = one,
                 .target = targeted ? "≤ 1.2 × floor" : "",
                 .met = targeted ? std::optional<bool>(many <= kRoundTripAllowance * one) : std::nullopt});
    }
  }
}

}  // namespace

void MeasureScale(const Sizes& sizes, Report& report) {
  const std::vector<int>& entries = sizes.scale_entries;
  std::vector<Samples> in_turn;
  std::vector<double> at_once_rate;
  std::vector<std::chrono::nanoseconds> start_time;
  std::vector<int> connections;
  std::vector<double> peak_mib;
  std::vector<double> idle_percent;
  {
    std::vector<std::unique_ptr<ScaleRig>> rigs;
    for (const int n : entries) {
      // With half as many again listening clients, 400 entries hold 1,000
      // connections.
      rigs.push_back(std::make_unique<ScaleRig>(n, n / 2));
      rigs.back()->Start();
      start_time.push_back(rigs.back()->StartTime());
      connections.push_back(rigs.back()->Connections());
    }
    in_turn = InTurn(sizes, rigs, entries);

    std::vector<std::size_t> answered(rigs.size(), 0);
    std::vector<std::chrono::nanoseconds> busy(rigs.size(), 0ns);
    InterleavedRounds(sizes.rounds, static_cast<int>(rigs.size()), [&](int v) {
      const auto i = static_cast<std::size_t>(v);
      const int per_entry = std::max(1, sizes.round_trips / sizes.rounds / rigs[i]->Entries());
      std::chrono::nanoseconds elapsed{0};
      answered[i] += rigs[i]->RoundTripsAtOnce(per_entry, elapsed).Size();
      busy[i] += elapsed;
    });
    for (std::size_t i = 0; i < rigs.size(); ++i) {
      at_once_rate.push_back(static_cast<double>(answered[i]) / std::chrono::duration<double>(busy[i]).count());
    }

    const SocatAtRest socat;
    std::vector<pid_t> pids;
    for (const auto& rig : rigs) pids.push_back(rig->Pid());
    pids.push_back(socat.relay.Pid());
    for (const pid_t pid : pids) peak_mib.push_back(PeakResidentMiB(pid));

    // All of them idle at the same time: each is measured on its own CPU time.
    std::vector<std::chrono::nanoseconds> cpu_before;
    for (const pid_t pid : pids) cpu_before.push_back(CpuTime(pid));
    const auto idle_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(sizes.idle);
    const auto idle_time = std::chrono::steady_clock::now() - idle_start;
    for (std::size_t i = 0; i < pids.size(); ++i) {
      idle_percent.push_back(Percent(CpuTime(pids[i]) - cpu_before[i], idle_time));
    }
  }

  // After the services, whose clients would leave too few descriptors.
  std::vector<Samples> direct_in_turn;
  {
    std::vector<std::unique_ptr<DirectFleet>> fleets;
    for (const int n : entries) fleets.push_back(std::make_unique<DirectFleet>(n));
    direct_in_turn = InTurn(sizes, fleets, entries);
  }

  AddInTurnFigures(report, in_turn, entries, EntriesText, true);
  AddInTurnFigures(report, direct_in_turn, entries, ConnectionsText, false);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    report.Add(Figure{.name = "Round trips per second, " + EntriesText(entries[i]) +
                              " at once (floor: " + EntriesText(entries[0]) + ")",
                      .ours = at_once_rate[i],
                      .floor = at_once_rate[0],
                      .decimals = 0});
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    report.Add(Figure{.name = "Start until every listener accepts, " + EntriesText(entries[i]) + " (ms)",
                      .ours = std::chrono::duration<double, std::milli>(start_time[i]).count()});
  }
  const std::size_t socat_index = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool targeted = entries[i] == kTargetEntries;
    report.Add(Figure{.name = "Resident memory, peak, " + EntriesText(entries[i]) + ", " +
                              std::to_string(connections[i]) + " connections (MiB)",
                      .ours = peak_mib[i],
                      .socat = i == 0 ? std::optional<double>(peak_mib[socat_index]) : std::nullopt,
                      .target = targeted ? "< 20 MiB" : "",
                      .met = targeted ? std::optional<bool>(peak_mib[i] < kMemoryLimitMiB) : std::nullopt});
  }
  const auto idle_seconds = std::to_string(sizes.idle.count());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    report.Add(
        Figure{.name = "CPU while idle for " + idle_seconds + " s, " + EntriesText(entries[i]) + " (% of a core)",
               .ours = idle_percent[i],
               .socat = i == 0 ? std::optional<double>(idle_percent[socat_index]) : std::nullopt,
               .decimals = 3,
               .target = "< 0.1%",
               .met = idle_percent[i] < kIdleCpuLimitPercent});
  }
  MeasureStuckReaders(sizes, report);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    report.Add(Distribution{"Round trip, entry after entry", EntriesText(entries[i]), in_turn[i]});
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    report.Add(Distribution{"No relay, connection after connection", ConnectionsText(entries[i]), direct_in_turn[i]});
  }
}

}  // namespace ostrel::bench
