#include "scenarios.h"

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
          .idle = std::chrono::seconds(30)};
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
          .idle = std::chrono::seconds(1)};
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

std::string SocatListen(std::uint16_t port) {
  return "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
}

std::string SizeText(std::uint64_t bytes) {
  if (bytes >= (1 << 30) && bytes % (1 << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (1 << 20) && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes >> 10) + " KiB";
}

}  // namespace ostrel::bench
