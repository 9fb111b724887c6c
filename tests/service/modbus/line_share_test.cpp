// How the line's time is shared among masters that all keep requests
// waiting, on the test clock: each master's share is the time from each of
// its sends to the next send on the line.
#include "modbus/line_scheduler.h"

#include "line_bench.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::modbus::test {
namespace {

struct Master {
  std::uint8_t unit;
  unsigned depth;     // requests it keeps waiting
  Ms joins{0};        // when it starts asking
};

struct ShareCase {
  std::string name;
  std::map<std::uint8_t, Slave> slaves;  // units not named are dead
  std::vector<Master> masters;
  std::vector<double> shares;  // of the line's time from the last master's joining on
  unsigned retries = 0;
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class LineShareTest : public ::testing::TestWithParam<ShareCase> {};

// Every master asks register 100 * its index, so each send tells whose it is.
TEST_P(LineShareTest, EachMasterHoldsItsShareOfTheLine) {
  const ShareCase& c = GetParam();
  GatewaySettings settings;
  settings.timing = {19200, 11};
  settings.timeout = Ms(200);
  settings.retries = c.retries;
  LineBench bench(settings);
  bench.slaves = c.slaves;

  std::vector<ClientId> ids;
  std::map<ClientId, std::size_t> index;
  for (std::size_t i = 0; i < c.masters.size(); ++i) {
    ids.push_back(bench.line.Attach(ModbusMode::kTcp));
    index[ids.back()] = i;
  }
  std::uint16_t transaction = 0;
  const auto ask = [&](std::size_t i) {
    bench.Submit(ids[i], ++transaction, c.masters[i].unit, ReadPdu(static_cast<std::uint16_t>(100 * i), 1));
  };
  // A master asks again as each answer, or its timeout's exception, comes.
  bench.on_answer = [&](ClientId client, const ClientAnswer&) { ask(index.at(client)); };

  Ms last_join{0};
  std::vector<std::pair<Ms, std::size_t>> joins;
  for (std::size_t i = 0; i < c.masters.size(); ++i) {
    joins.push_back({c.masters[i].joins, i});
    last_join = std::max(last_join, c.masters[i].joins);
  }
  std::sort(joins.begin(), joins.end());
  for (const auto& [at, i] : joins) {
    bench.Run(kStart + at);
    for (unsigned n = 0; n < c.masters[i].depth; ++n) ask(i);
  }
  const TimePoint from = kStart + last_join, until = from + Ms(60'000);
  bench.Run(until);

  std::vector<double> held(c.masters.size(), 0.0);
  double total = 0;
  for (std::size_t w = 0; w < bench.writes.size(); ++w) {
    const TimePoint start = std::max(bench.writes[w].at, from);
    const TimePoint end = w + 1 < bench.writes.size() ? bench.writes[w + 1].at : until;
    if (end <= start) continue;
    const Bytes& frame = bench.writes[w].frame;
    const std::size_t master = static_cast<std::size_t>((frame[2] << 8 | frame[3]) / 100);
    const double seconds = std::chrono::duration<double>(end - start).count();
    held.at(master) += seconds;
    total += seconds;
  }
  ASSERT_GT(total, 50.0) << "the line stood idle";
  for (std::size_t i = 0; i < c.masters.size(); ++i) {
    EXPECT_NEAR(held[i] / total, c.shares[i], 0.03) << "master " << i;
  }
}

const Slave kFast{Slave::Kind::kAnswers, Ms(5)};
const Slave kSlow{Slave::Kind::kAnswers, Ms(150)};
const Slave kNoisy{Slave::Kind::kBadCrc, Ms(5)};

INSTANTIATE_TEST_SUITE_P(
    Cases, LineShareTest,
    ::testing::Values(
        ShareCase{"TwoMastersOfOneSlave", {{1, kFast}}, {{1, 4}, {1, 4}}, {0.5, 0.5}},
        // By turns, the live master would get the line for 10 ms in every 310.
        ShareCase{"ADeadUnitBesideALiveOne", {{1, kFast}}, {{9, 4}, {1, 4}}, {0.5, 0.5}},
        ShareCase{"ASlowSlaveBesideAFastOne", {{1, kFast}, {2, kSlow}}, {{2, 4}, {1, 4}}, {0.5, 0.5}},
        ShareCase{"EightDeadUnitsBesideALiveOne",
                  {{1, kFast}},
                  {{1, 1}, {201, 4}, {202, 4}, {203, 4}, {204, 4}, {205, 4}, {206, 4}, {207, 4}, {208, 4}},
                  {1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9}},
        // A master pays for its retries too.
        ShareCase{"RetriedReadsBesideCleanOnes", {{1, kFast}, {2, kNoisy}}, {{2, 4}, {1, 4}}, {0.5, 0.5}, 2},
        // A master that had the line alone for a minute has saved nothing up.
        ShareCase{"ALateComerIsNotOwedTheTimeBeforeIt",
                  {{1, kFast}, {2, kFast}},
                  {{1, 4}, {2, 4, Ms(60'000)}},
                  {0.5, 0.5}}),
    [](const auto& info) { return info.param.name; });

// A read sent again goes before the other masters' turns: its master's own
// timeout is counted from the first send.
TEST(LineShareTest, ARetryGoesBeforeEveryoneElsesTurn) {
  GatewaySettings settings;
  settings.timing = {19200, 11};
  settings.timeout = Ms(200);
  settings.retries = 2;
  LineBench bench(settings);
  bench.slaves[1] = kFast;
  const ClientId a = bench.line.Attach(ModbusMode::kTcp);
  const ClientId b = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(a, 1, 9, ReadPdu(0, 1));
  bench.Submit(b, 2, 1, ReadPdu(100, 1));
  bench.Submit(b, 3, 1, ReadPdu(101, 1));
  bench.Run(kStart + Ms(5'000));

  const std::vector<Bytes> expected = {Rtu(9, ReadPdu(0, 1)), Rtu(9, ReadPdu(0, 1)), Rtu(9, ReadPdu(0, 1)),
                                       Rtu(1, ReadPdu(100, 1)), Rtu(1, ReadPdu(101, 1))};
  EXPECT_EQ(bench.Frames(), expected);
}

}  // namespace
}  // namespace ostrel::modbus::test
