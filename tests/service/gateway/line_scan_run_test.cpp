// The search of a real device: a libmodbus slave behind a wire that garbles
// what crosses it while the two ends' settings differ, as a real line does.
#include "gateway/line_scan_run.h"

#include "modbus_bus.h"
#include "wire_simulator.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::gateway {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  std::vector<modbus::ScanFind> finds;
  std::vector<modbus::ScanProgress> progress;
  std::optional<std::string> done;
};

// Runs the search to its end, or for at most limit.
Outcome Search(const std::string& device, modbus::ScanPlan plan, std::chrono::seconds limit = 60s) {
  asio::io_context io;
  Outcome outcome;
  LineScanRun run(io, device, std::move(plan),
                  {[&](const modbus::ScanProgress& p) { outcome.progress.push_back(p); },
                   [&](const modbus::ScanFind& f) { outcome.finds.push_back(f); },
                   [&](const std::string& error) {
                     outcome.done = error;
                     io.stop();
                   }});
  run.Start();
  io.run_for(limit);
  return outcome;
}

modbus::ScanPlan Units(std::uint8_t first, std::uint8_t last) {
  modbus::ScanPlan plan;
  plan.first_unit = first;
  plan.last_unit = last;
  return plan;
}

// A pseudo-terminal keeps no parity bit in its settings, so the wire sees
// the speed and the stop bits only: the slave runs at 8N2, which the search
// tries after three frames the wire garbles.
TEST(LineScanRunTest, FindsASlaveAtItsSpeedFrameAndUnit) {
  test::WireSimulator wire(38400, 11, 1000us);
  // Garbled requests end at the gap before the next probe, as on a line.
  test::ModbusSlave slave(wire.FarPath(), 17, 0ms, 38400, 'N', 30ms, 2);
  ASSERT_TRUE(slave.Connected());
  const Outcome outcome = Search(wire.NearPath(), Units(15, 20));
  ASSERT_TRUE(outcome.done.has_value()) << "the search never ended";
  EXPECT_EQ(*outcome.done, "");
  ASSERT_EQ(outcome.finds.size(), 1u);
  EXPECT_EQ(outcome.finds[0].baud, 38400u);
  EXPECT_EQ(outcome.finds[0].frame, (modbus::ScanFrame{Parity::kNone, 8, 2}));
  EXPECT_EQ(outcome.finds[0].unit, 17);
  // What was garbled at the other settings reached nobody as a request.
  EXPECT_GT(wire.Garbled(), 0u);
  ASSERT_FALSE(outcome.progress.empty());
  EXPECT_EQ(outcome.progress.back().probes_left, 0u);
}

TEST(LineScanRunTest, ALineWithNoSlaveFindsNothing) {
  test::WireSimulator wire(9600, 10, 1000us);
  modbus::ScanPlan plan = Units(1, 4);
  plan.bauds = {9600, 19200};
  const Outcome outcome = Search(wire.NearPath(), plan);
  ASSERT_TRUE(outcome.done.has_value());
  EXPECT_EQ(*outcome.done, "");
  EXPECT_TRUE(outcome.finds.empty());
  EXPECT_EQ(outcome.progress.size(), 2u * 4u * 4u);
}

TEST(LineScanRunTest, ADeviceThatIsNotThereEndsTheSearchWithTheReason) {
  const Outcome outcome = Search("/dev/ostrel-no-such-device", Units(1, 2), 5s);
  ASSERT_TRUE(outcome.done.has_value());
  EXPECT_NE(*outcome.done, "");
  EXPECT_TRUE(outcome.finds.empty());
}

}  // namespace
}  // namespace ostrel::gateway
