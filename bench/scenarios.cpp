#include "scenarios.h"

#include "process_usage.h"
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

void AddLatencyFigures(Report& report, const std::string& scenario, const Samples& ours, const Samples& socat,
                       const Samples& floor, const std::string& floor_label) {
  for (const auto& [what, p] : {std::pair{"median", 50.0}, std::pair{"p99", 99.0}}) {
    const double o = ours.Percentile(p);
    const double s = socat.Percentile(p);
    report.Add(Figure{.name = scenario + ", " + what + " (µs)",
                      .ours = o,
                      .socat = s,
                      .floor = floor.Percentile(p),
                      .target = "≤ socat",
                      .met = o <= s});
  }
  report.Add(Distribution{scenario, "ostrel", ours});
  report.Add(Distribution{scenario, "socat", socat});
  report.Add(Distribution{scenario, floor_label, floor});
}

void MeasureRoundTrips(const Sizes& sizes, const std::array<int, 3>& senders, pid_t ours, pid_t socat,
                       const std::string& scenario, const std::string& floor_label, Report& report) {
  std::array<Samples, 3> samples;
  for (const int& fd : senders) RoundTrips({&fd, 1}, sizes.warm_up);
  const auto ours_cpu = CpuTime(ours);
  const auto socat_cpu = CpuTime(socat);
  const int per_round = sizes.round_trips / sizes.rounds;
  InterleavedRounds(sizes.rounds, 3, [&](int v) {
    const auto i = static_cast<std::size_t>(v);
    samples[i].Append(RoundTrips({&senders[i], 1}, per_round));
  });
  AddLatencyFigures(report, scenario, samples[0], samples[1], samples[2], floor_label);
  AddCpuFigure(report, scenario, CpuTime(ours) - ours_cpu, CpuTime(socat) - socat_cpu, per_round * sizes.rounds);
}

void AddCpuFigure(Report& report, const std::string& scenario, std::chrono::nanoseconds ours,
                  std::chrono::nanoseconds socat, int round_trips) {
  const auto per_round_trip = [round_trips](std::chrono::nanoseconds cpu) {
    return static_cast<double>(cpu.count()) / 1000.0 / round_trips;
  };
  report.Add(Figure{.name = scenario + ", relay CPU time per round trip (µs)",
                    .ours = per_round_trip(ours),
                    .socat = per_round_trip(socat),
                    .decimals = 2});
}

std::string SizeText(std::uint64_t bytes) {
  if (bytes >= (1 << 30) && bytes % (1 << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (1 << 20) && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes >> 10) + " KiB";
}

}  // namespace ostrel::bench
