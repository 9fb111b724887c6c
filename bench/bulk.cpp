// Bulk throughput: a device-side client writes the stream in 64 KiB writes,
// a server-side client reads it all and its SHA-256 is checked, through a
// TCP entry, through socat and over one direct connection.
#include <array>
#include <cstddef>
#include <vector>

#include "relays.h"
#include "scenarios.h"
#include "stream.h"

namespace ostrel::bench {

void MeasureBulk(const Sizes& sizes, Report& report) {
  const TcpComparison relays;
  const std::array<int, 3> senders = relays.Senders();
  const std::array<int, 3> receivers = relays.Receivers();
  const PatternStream stream;
  const Digest expected = stream.Sha256(sizes.bulk_bytes);
  // Filled once, before any clock runs, so that no page fault is timed.
  std::vector<std::byte> sink(sizes.bulk_bytes);

  std::array<Samples, 3> whole;
  std::array<Samples, 3> stretches;
  std::array<int, 3> failed{};
  std::array<bool, 3> broken{};
  InterleavedRounds(sizes.bulk_rounds, 3, [&](int v) {
    const auto i = static_cast<std::size_t>(v);
    // A stream cut short leaves the connection out of step: no more rounds.
    if (broken[i]) return;
    const Transfer t = SendThrough(senders[i], receivers[i], stream, sink);
    if (t.received < sink.size() || Sha256(sink) != expected) ++failed[i];
    broken[i] = t.received < sink.size();
    whole[i].Add(static_cast<double>(t.received) / (1 << 20) / std::chrono::duration<double>(t.elapsed).count());
    stretches[i].Append(t.slice_mib_per_s);
  });

  const std::string what = "Bulk " + SizeText(sizes.bulk_bytes) + " in 64 KiB writes";
  const double ours_rate = whole[0].Median();
  report.Add(Figure{.name = what + ", median (MiB/s)",
                    .ours = ours_rate,
                    .socat = whole[1].Median(),
                    .floor = whole[2].Median(),
                    .decimals = 0,
                    .target = "≥ socat, ≥ 0.5 × floor",
                    .met = ours_rate >= whole[1].Median() && ours_rate >= 0.5 * whole[2].Median()});
  if (!stretches[0].Empty()) {
    report.Add(Figure{.name = "Bulk, slowest 1% of 16 MiB stretches (MiB/s)",
                      .ours = stretches[0].Percentile(1),
                      .socat = stretches[1].Percentile(1),
                      .floor = stretches[2].Percentile(1),
                      .decimals = 0});
  }
  report.Add(Figure{.name = "Bulk, rounds failing the SHA-256 check",
                    .ours = failed[0],
                    .socat = failed[1],
                    .floor = failed[2],
                    .decimals = 0,
                    .target = "0",
                    .met = failed[0] == 0});
}

}  // namespace ostrel::bench
