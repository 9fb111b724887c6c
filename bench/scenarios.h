// The five measurements of a run. Each starts the relays it compares, runs
// its rounds interleaved (ours, socat, floor in an order that rotates from
// round to round, so that none always runs first on a warm or cold
// machine), adds its figures to the report and stops everything it started.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report.h"

namespace ostrel::bench {

struct Sizes {
  int rounds;
  int round_trips;  // per relay and figure, over all rounds
  int warm_up;      // round trips per relay before measuring
  std::uint64_t bulk_bytes;
  int bulk_rounds;
  std::uint64_t fan_out_bytes;
  int fan_out_clients;
  int fan_out_rounds;
  std::vector<int> scale_entries;  // the first is the baseline
  std::chrono::seconds idle;
  int stuck_readers;                // clients of one entry that never read
  std::uint64_t stuck_send_bytes;   // what their device sends meanwhile
};

// The measurement the README shows.
Sizes FullSizes();
// Tiny sizes that only prove the command still works.
Sizes SmokeSizes();

void MeasureTcpRoundTrip(const Sizes& sizes, Report& report);
void MeasureSerialRoundTrip(const Sizes& sizes, Report& report);
void MeasureBulk(const Sizes& sizes, Report& report);
void MeasureFanOut(const Sizes& sizes, Report& report);
void MeasureScale(const Sizes& sizes, Report& report);
// Round trips, bulk and memory with no trace client, one that reads and one
// that never reads.
void MeasureTraceCost(const Sizes& sizes, Report& report);
// Part of the scale measurement: memory while many clients never read.
void MeasureStuckReaders(const Sizes& sizes, Report& report);

// Runs rounds; in each, measure(v) for every variant v in a rotated order.
template <class Measure>
void InterleavedRounds(int rounds, int variants, Measure measure) {
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < variants; ++k) measure((r + k) % variants);
  }
}

// The median and 99th-percentile figures of ours, socat, the floor and,
// when there is one, the bare relay (indexed as in relays.h), and their
// distributions for the chart. Ours meets the target when it is no slower
// than socat, and its median no more than 5% slower than the bare relay's.
void AddLatencyFigures(Report& report, const std::string& scenario, std::span<const Samples> samples,
                       const std::string& floor_label);

// The relays whose CPU time a measurement takes.
struct RelayPids {
  pid_t ours;
  pid_t socat;
  std::optional<pid_t> bare;
};

// Round trips from each sender (ours, socat, floor and maybe the bare relay)
// after a warm-up, in interleaved rounds, added to the report as latency
// figures and each relay's CPU time per round trip.
void MeasureRoundTrips(const Sizes& sizes, std::span<const int> senders, const RelayPids& pids,
                       const std::string& scenario, const std::string& floor_label, Report& report);

// The CPU time each relay spent per round trip: its own cost, which unlike
// the time a round trip takes does not depend on where the scheduler put
// the parties.
void AddCpuFigure(Report& report, const std::string& scenario, std::chrono::nanoseconds ours,
                  std::chrono::nanoseconds socat, std::optional<std::chrono::nanoseconds> bare, int round_trips);

// "1 GiB", "64 MiB", "512 KiB".
std::string SizeText(std::uint64_t bytes);

}  // namespace ostrel::bench
