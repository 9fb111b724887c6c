// Bulk throughput: a device-side client writes the stream in 64 KiB writes,
// a server-side client reads it all and its SHA-256 is checked, through a
// TCP entry, through socat, through the bare relay and over one direct
// connection.
#include <array>
#include <cstddef>
#include <vector>

#include "relays.h"
#include "scenarios.h"
#include "stream.h"

namespace ostrel::bench {

void MeasureBulk(const Sizes& sizes, Report& report) {
  const TcpComparison relays;
  const auto senders = relays.Senders();
  const auto receivers = relays.Receivers();
  constexpr std::size_t kVariants = senders.size();
  const PatternStream stream;
  const Digest expected = stream.Sha256(sizes.bulk_bytes);
  // Filled once, before any clock runs, so that no page fault is timed.
  std::vector<std::byte> sink(sizes.bulk_bytes);

  std::array<Samples, kVariants> whole;
  std::array<Samples, kVariants> stretches;
  std::array<int, kVariants> failed{};
  std::array<bool, kVariants> broken{};
  InterleavedRounds(sizes.bulk_rounds, static_cast<int>(kVariants), [&](int v) {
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
  const double ours_rate = whole[kOurs].Median();
  report.Add(Figure{.name = what + ", median (MiB/s)",
                    .ours = ours_rate,
                    .socat = whole[kSocat].Median(),
                    .floor = whole[kFloor].Median(),
                    .bare = whole[kBare].Median(),
                    .decimals = 0,
                    .target = "≥ socat, ≥ bare, ≥ 0.5 × floor",
                    .met = ours_rate >= whole[kSocat].Median() && ours_rate >= whole[kBare].Median() &&
                           ours_rate >= 0.5 * whole[kFloor].Median()});
  if (!stretches[kOurs].Empty()) {
    report.Add(Figure{.name = "Bulk, slowest 1% of 16 MiB stretches (MiB/s)",
                      .ours = stretches[kOurs].Percentile(1),
                      .socat = stretches[kSocat].Percentile(1),
                      .floor = stretches[kFloor].Percentile(1),
                      .bare = stretches[kBare].Percentile(1),
                      .decimals = 0});
  }
  report.Add(Figure{.name = "Bulk, rounds failing the SHA-256 check",
                    .ours = failed[kOurs],
                    .socat = failed[kSocat],
                    .floor = failed[kFloor],
                    .bare = failed[kBare],
                    .decimals = 0,
                    .target = "0",
                    .met = failed[kOurs] == 0});
}

}  // namespace ostrel::bench
