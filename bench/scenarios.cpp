#include "scenarios.h"

#include "process_usage.h"
#include "relays.h"
#include "round_trip.h"

namespace ostrel::bench {

Sizes FullSizes() {
  return {.rounds = 50,
          .round_trips = 10'000,
          .warm_up = 500,
          .bulk_bytes = std::uint64_t{1} << 30,
          .bulk_rounds = 3,
          .fan_out_bytes = 64 << 20,
          .fan_out_clients = 32,
          .fan_out_rounds = 3,
          .scale_entries = {1, 400, 4000},
          .idle = std::chrono::seconds(30),
          .stuck_readers = 1500,
          .stuck_send_bytes = 32 << 20};
}

Sizes SmokeSizes() {
  return {.rounds = 2,
          .round_trips = 100,
          .warm_up = 10,
          .bulk_bytes = 4 << 20,
          .bulk_rounds = 2,
          .fan_out_bytes = 1 << 20,
          .fan_out_clients = 32,
          .fan_out_rounds = 2,
          .scale_entries = {1, 20, 40},
          .idle = std::chrono::seconds(1),
          .stuck_readers = 20,
          .stuck_send_bytes = 1 << 20};
}

void AddLatencyFigures(Report& report, const std::string& scenario, std::span<const Samples> samples,
                       const std::string& floor_label) {
  const bool with_bare = samples.size() > kBare;
  for (const auto& [what, p] : {std::pair{"median", 50.0}, std::pair{"p99", 99.0}}) {
    const double o = samples[kOurs].Percentile(p);
    const double s = samples[kSocat].Percentile(p);
    const std::optional<double> b = with_bare ? std::optional(samples[kBare].Percentile(p)) : std::nullopt;
    const bool median_to_bare = b && p == 50.0;
    report.Add(Figure{.name = scenario + ", " + what + " (µs)",
                      .ours = o,
                      .socat = s,
                      .floor = samples[kFloor].Percentile(p),
                      .bare = b,
                      .target = median_to_bare ? "≤ socat, ≤ 1.05 × bare" : "≤ socat",
                      .met = o <= s && (!median_to_bare || o <= 1.05 * *b)});
  }
  report.Add(Distribution{scenario, "ostrel", samples[kOurs]});
  report.Add(Distribution{scenario, "socat", samples[kSocat]});
  if (with_bare) report.Add(Distribution{scenario, "bare relay", samples[kBare]});
  report.Add(Distribution{scenario, floor_label, samples[kFloor]});
}

void MeasureRoundTrips(const Sizes& sizes, std::span<const int> senders, const RelayPids& pids,
                       const std::string& scenario, const std::string& floor_label, Report& report) {
  std::vector<Samples> samples(senders.size());
  for (const int& fd : senders) RoundTrips({&fd, 1}, sizes.warm_up);
  const auto ours_cpu = CpuTime(pids.ours);
  const auto socat_cpu = CpuTime(pids.socat);
  const auto bare_cpu = pids.bare ? CpuTime(*pids.bare) : std::chrono::nanoseconds{};
  const int per_round = sizes.round_trips / sizes.rounds;
  InterleavedRounds(sizes.rounds, static_cast<int>(senders.size()), [&](int v) {
    const auto i = static_cast<std::size_t>(v);
    samples[i].Append(RoundTrips({&senders[i], 1}, per_round));
  });
  AddLatencyFigures(report, scenario, samples, floor_label);
  AddCpuFigure(report, scenario, CpuTime(pids.ours) - ours_cpu, CpuTime(pids.socat) - socat_cpu,
               pids.bare ? std::optional(CpuTime(*pids.bare) - bare_cpu) : std::nullopt, per_round * sizes.rounds);
}

void AddCpuFigure(Report& report, const std::string& scenario, std::chrono::nanoseconds ours,
                  std::chrono::nanoseconds socat, std::optional<std::chrono::nanoseconds> bare, int round_trips) {
  const auto per_round_trip = [round_trips](std::chrono::nanoseconds cpu) {
    return static_cast<double>(cpu.count()) / 1000.0 / round_trips;
  };
  report.Add(Figure{.name = scenario + ", relay CPU time per round trip (µs)",
                    .ours = per_round_trip(ours),
                    .socat = per_round_trip(socat),
                    .bare = bare ? std::optional(per_round_trip(*bare)) : std::nullopt,
                    .decimals = 2});
}

std::string SizeText(std::uint64_t bytes) {
  if (bytes >= (1 << 30) && bytes % (1 << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (1 << 20) && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes >> 10) + " KiB";
}

}  // namespace ostrel::bench
