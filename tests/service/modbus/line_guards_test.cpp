// The line's guards on the test clock: reads sent again after no good
// answer, writes never; a unit that stops answering quarantined, probed
// once a period and served again at its first good answer.
#include "modbus/line_scheduler.h"

#include "line_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace ostrel::modbus::test {
namespace {

// The retry tests pass 0 for quarantine and the quarantine tests 0 for retries, so the two guards
// are seen one at a time.
GatewaySettings Settings(unsigned retries, unsigned quarantine) {
  GatewaySettings settings;
  settings.timing = {19200, 11};
  settings.timeout = Ms(200);
  settings.retries = retries;
  settings.quarantine = quarantine;
  return settings;
}

// Counts frames put on the bus, with retries and probes among them; the first byte of an RTU frame
// is the unit.
std::size_t WritesTo(const LineBench& bench, std::uint8_t unit) {
  return static_cast<std::size_t>(
      std::count_if(bench.writes.begin(), bench.writes.end(), [unit](const Written& w) { return w.frame[0] == unit; }));
}

struct RetryCase {
  std::string name;
  Bytes pdu;
  Slave::Kind slave;
  std::size_t sends;  // with retries=2
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryTest, AReadIsSentAgainAWriteNever) {
  LineBench bench(Settings(2, 0));
  bench.slaves[4] = {GetParam().slave};
  // A Modbus TCP client is needed here, because an RTU client is told nothing when a unit fails.
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 9, 4, GetParam().pdu);
  bench.Run(kStart + Ms(5000));
  EXPECT_EQ(WritesTo(bench, 4), GetParam().sends);
  ASSERT_EQ(bench.answers.size(), 1u);
  // The exception repeats the function code with its top bit set, 0x03 as 0x83 and 0x10 as 0x90.
  // Silence and a bad CRC end in the same code, and however many sends there were, the client
  // hears once.
  EXPECT_EQ(bench.answers[0].pdu, (Bytes{static_cast<std::uint8_t>(GetParam().pdu[0] | 0x80), kGatewayTargetFailed}));
  const TransactionCounters& line = bench.line.Counters().line;
  EXPECT_EQ(line.received, 1u);
  // Received counts what the client asked and requests what went out, so a read sent three times
  // shows 1, 3 and two retries.
  EXPECT_EQ(line.requests, GetParam().sends);
  EXPECT_EQ(line.retries, GetParam().sends - 1);
}

// A slave that gave no good answer may still have carried out the request. Reading twice does no
// harm, but a write or a restart could take effect twice, so those are sent once. The last
// argument names the tests after their cases, so the names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryTest,
    ::testing::Values(RetryCase{"ReadTimingOut", ReadPdu(0, 2), Slave::Kind::kSilent, 3},
                      RetryCase{"ReadWithBadCrc", ReadPdu(0, 2), Slave::Kind::kBadCrc, 3},
                      RetryCase{"DeviceIdentificationTimingOut", {0x2B, 0x0E, 0x01, 0x00}, Slave::Kind::kSilent, 3},
                      RetryCase{"WriteTimingOut", {0x06, 0, 1, 0, 7}, Slave::Kind::kSilent, 1},
                      RetryCase{"WriteWithBadCrc", {0x10, 0, 1, 0, 1, 2, 0, 7}, Slave::Kind::kBadCrc, 1},
                      RetryCase{"DiagnosticsThatRestartsTheSlave", {0x08, 0, 1, 0, 0}, Slave::Kind::kSilent, 1}),
    [](const auto& info) { return info.param.name; });

TEST(RetryTest, ARetryThatIsAnsweredGivesTheAnswer) {
  LineBench bench(Settings(1, 0));
  bench.slaves[4] = {Slave::Kind::kSilent};
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 9, 4, ReadPdu(0, 2));
  bench.Run(kStart + Ms(250));  // the first has timed out
  // The bench decides whether a slave answers at the moment a frame is written, so the slave must
  // change before the retry goes out. A frame already written to a silent slave gets no reply.
  bench.slaves[4] = {};
  bench.Run(kStart + Ms(2000));
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.answers[0].pdu, ReadAnswerPdu(0, 2));
  EXPECT_EQ(bench.line.Counters().line.retries, 1u);
}

// A dead unit costs the line one probe a period, and the others are served
// meanwhile.
TEST(QuarantineTest, ASilentUnitIsQuarantinedProbedEachPeriodAndServedAgainAtItsFirstAnswer) {
  LineBench bench(Settings(0, 3));
  bench.slaves[4] = {Slave::Kind::kSilent};
  bench.slaves[5] = {};
  const ClientId master = bench.line.Attach(ModbusMode::kTcp);
  const ClientId other = bench.line.Attach(ModbusMode::kTcp);
  std::uint16_t transaction = 0;
  // The master asks unit 4 every 100 ms for five minutes; the other asks unit 5.
  std::vector<TimePoint> probes;
  for (TimePoint at = kStart; at < kStart + std::chrono::minutes(5); at += Ms(100)) {
    // Brings the clock to this instant first, since Submit stamps its request with the bench's
    // current time.
    bench.Run(at);
    const std::size_t before = WritesTo(bench, 4);
    bench.Submit(master, ++transaction, 4, ReadPdu(0, 1));
    bench.Submit(other, ++transaction, 5, ReadPdu(0, 1));
    if (WritesTo(bench, 4) > before && bench.line.Counters().units[4].timeouts >= 3) probes.push_back(at);
  }
  bench.Run(kStart + std::chrono::minutes(5) + Ms(500));
  const TransactionCounters& four = bench.line.Counters().units[4];
  // Three timeouts, then the probes: after 10, 20, 40 s, then every 60 s.
  EXPECT_EQ(bench.quarantines, (std::vector<std::pair<std::uint8_t, bool>>{{4, true}}));
  EXPECT_TRUE(bench.line.InQuarantine(4));
  EXPECT_FALSE(bench.line.InQuarantine(5));
  // Three timeouts start the quarantine. Probes then come about 10, 30, 70, 130, 190 and 250 s
  // after it, the waits being 10, 20, 40 and then 60 s. The next would fall near 310 s, past the
  // five minutes, so nine frames go out in all.
  EXPECT_EQ(four.requests, 3u + 1 + 1 + 1 + 1 + 1 + 1);
  EXPECT_EQ(four.timeouts, four.requests);
  // Every request to the unit that was not sent must be counted as quarantined, so none is lost
  // from the figures.
  EXPECT_EQ(four.quarantined, four.received - four.requests);
  EXPECT_EQ(bench.line.Counters().units[5].responses, bench.line.Counters().units[5].received);

  // It answers again: the next probe ends the quarantine.
  bench.slaves[4] = {};
  const TimePoint start = bench.now;
  // Seventy seconds is longer than the longest wait of 60 s, so at least one probe falls within
  // this loop.
  for (TimePoint at = start; at < start + Ms(70'000); at += Ms(100)) {
    bench.Run(at);
    bench.Submit(master, ++transaction, 4, ReadPdu(0, 1));
  }
  bench.Run(bench.now + Ms(500));
  EXPECT_EQ(bench.quarantines.back(), (std::pair<std::uint8_t, bool>{4, false}));
  EXPECT_FALSE(bench.line.InQuarantine(4));
  const std::size_t served = bench.line.Counters().units[4].responses;
  bench.Submit(master, ++transaction, 4, ReadPdu(0, 1));
  bench.Run(bench.now + Ms(500));
  // A request right after the recovery is answered without waiting for a probe period, which shows
  // that normal service is back.
  EXPECT_EQ(bench.line.Counters().units[4].responses, served + 1);
}

TEST(QuarantineTest, AnRtuClientOfAQuarantinedUnitHearsNothingAndTheLineIsNotUsed) {
  // With a limit of one, the first timeout is enough to quarantine the unit.
  LineBench bench(Settings(0, 1));
  bench.slaves[4] = {Slave::Kind::kSilent};
  const ClientId client = bench.line.Attach(ModbusMode::kRtu);
  bench.Submit(client, 0, 4, ReadPdu(0, 1));
  bench.Run(kStart + Ms(1000));
  ASSERT_EQ(bench.quarantines.size(), 1u);
  const std::size_t writes = bench.writes.size();
  // Sent about a second into the quarantine, well before the first probe is due at 10 s, so it
  // must be held off the bus and not serve as a probe.
  bench.Submit(client, 0, 4, ReadPdu(0, 1));
  bench.Run(kStart + Ms(2000));
  EXPECT_EQ(bench.writes.size(), writes);
  // An RTU client gets neither an answer nor an exception, for the timeout or for the request
  // turned away; only the counter below records the latter.
  EXPECT_TRUE(bench.answers.empty());
  EXPECT_EQ(bench.line.Counters().line.quarantined, 1u);
}

}  // namespace
}  // namespace ostrel::modbus::test
