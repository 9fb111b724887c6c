#include "modbus/line_scheduler.h"

#include "line_bench.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::modbus::test {
namespace {

GatewaySettings At19200() {
  GatewaySettings settings;
  settings.timing = {19200, 11};
  return settings;
}

Bytes Exception(std::uint8_t function, std::uint8_t code) {
  return {static_cast<std::uint8_t>(function | 0x80), code};
}

TEST(LineSchedulerTest, TcpRequestGetsTheSlavesAnswerWithItsTransactionId) {
  LineBench bench(At19200());
  bench.slaves[5] = {};
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 0xBEEF, 5, ReadPdu(100, 3));
  bench.Run(kStart + Ms(100));

  ASSERT_EQ(bench.writes.size(), 1u);
  EXPECT_EQ(bench.writes[0].frame, Rtu(5, ReadPdu(100, 3)));
  EXPECT_EQ(bench.writes[0].at, kStart);
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.answers[0].client, client);
  EXPECT_EQ(bench.answers[0].transaction, 0xBEEF);
  EXPECT_EQ(bench.answers[0].unit, 5);
  EXPECT_EQ(bench.answers[0].pdu, ReadAnswerPdu(100, 3));
  const TransactionCounters one{.received = 1, .requests = 1, .responses = 1};
  EXPECT_EQ(bench.line.Counters().line, one);
  EXPECT_EQ(bench.line.Counters().units[5], one);
  EXPECT_EQ(bench.line.Counters().units[4], TransactionCounters{});
}

// New settings wait for the transaction in flight, whose answer is taken;
// the device is then set once, before the next request, which waits the
// new settings' silence and times out at their timeout. A change made while
// another waits replaces it; one made while the line is idle applies at once.
TEST(LineSchedulerTest, NewSettingsApplyOnceTheTransactionInFlightIsOver) {
  LineBench bench(At19200());
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 1, 1, ReadPdu(0, 1));
  bench.Submit(client, 2, 1, ReadPdu(1, 1));
  ASSERT_EQ(bench.writes.size(), 1u);

  GatewaySettings slower;
  slower.timing = {9600, 11};
  slower.timeout = Ms(300);
  int replaced = 0, applied = 0;
  bench.line.ChangeSettings(At19200(), [&] { ++replaced; }, kStart + Ms(1));
  bench.line.ChangeSettings(slower, [&] { ++applied; }, kStart + Ms(2));
  EXPECT_EQ(applied, 0);
  const TimePoint answered = kStart + Ms(40);
  bench.BytesAt(answered, Rtu(1, ReadAnswerPdu(0, 1)));
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.answers[0].pdu, ReadAnswerPdu(0, 1));
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(replaced, 0);

  const std::chrono::nanoseconds silence_at_9600(4'010'417);
  bench.PollAt(answered + silence_at_9600 - Us(1));
  EXPECT_EQ(bench.writes.size(), 1u);
  const TimePoint sent = answered + silence_at_9600;
  bench.PollAt(sent);
  ASSERT_EQ(bench.writes.size(), 2u);
  bench.PollAt(sent + slower.timing.TransmitTime(8) + Ms(300) - Us(1));
  EXPECT_EQ(bench.answers.size(), 1u);
  bench.PollAt(sent + slower.timing.TransmitTime(8) + Ms(300));
  ASSERT_EQ(bench.answers.size(), 2u);
  EXPECT_EQ(bench.answers[1].pdu, Exception(0x03, 0x0B));
  EXPECT_EQ(bench.line.Counters().line.requests, 2u);

  bench.line.ChangeSettings(At19200(), [&] { ++applied; }, bench.now);
  EXPECT_EQ(applied, 2);
  EXPECT_EQ(bench.line.Settings().timing.baud, 19200u);
  EXPECT_EQ(replaced, 0);
}

struct SilenceCase {
  std::string name;
  LineTiming timing;
  std::chrono::nanoseconds silence;
};
void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class LineSilenceTest : public ::testing::TestWithParam<SilenceCase> {};

// The slave answers at once; the next request waits out the silence after
// the answer's last byte, to the microsecond, and not a moment longer.
TEST_P(LineSilenceTest, NextSendWaitsTheFrameSilenceAfterTheLastByte) {
  GatewaySettings settings;
  settings.timing = GetParam().timing;
  LineBench bench(settings);
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 1, 1, ReadPdu(0, 1));
  bench.Submit(client, 2, 1, ReadPdu(1, 1));
  ASSERT_EQ(bench.writes.size(), 1u);

  const TimePoint answered = kStart + Ms(40);
  bench.BytesAt(answered, Rtu(1, ReadAnswerPdu(0, 1)));
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.line.NextDeadline(), answered + GetParam().silence);
  bench.PollAt(answered + GetParam().silence - Us(1));
  EXPECT_EQ(bench.writes.size(), 1u);
  bench.PollAt(answered + GetParam().silence);
  ASSERT_EQ(bench.writes.size(), 2u);
  EXPECT_EQ(bench.writes[1].frame, Rtu(1, ReadPdu(1, 1)));
}

INSTANTIATE_TEST_SUITE_P(Cases, LineSilenceTest,
                         ::testing::Values(SilenceCase{"Baud9600", {9600, 11}, std::chrono::nanoseconds(4'010'417)},
                                           SilenceCase{"Baud19200", {19200, 11}, std::chrono::nanoseconds(2'005'209)},
                                           SilenceCase{"Baud115200", {115200, 11}, Us(1750)}));

// On a line that takes no time (a pseudo-terminal, a device server) the
// answer comes before the request's computed transmit time is over. The
// answer shows the request left: the silence runs from the answer, not
// from the computed end of the request.
TEST(LineSchedulerTest, AnAnswerBeforeTheComputedTransmitTimeStartsTheSilence) {
  LineBench bench(At19200());
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 1, 1, ReadPdu(0, 1));
  bench.Submit(client, 2, 1, ReadPdu(1, 1));
  ASSERT_EQ(bench.writes.size(), 1u);
  const TimePoint answered = kStart + Us(300);
  ASSERT_LT(answered, kStart + bench.line.Settings().timing.TransmitTime(8));
  bench.BytesAt(answered, Rtu(1, ReadAnswerPdu(0, 1)));
  ASSERT_EQ(bench.answers.size(), 1u);
  const auto silence = bench.line.Settings().timing.FrameSilence();
  EXPECT_EQ(bench.line.NextDeadline(), answered + silence);
  bench.PollAt(answered + silence);
  EXPECT_EQ(bench.writes.size(), 2u);
}

TEST(LineSchedulerTest, ARequestWaitsForSilenceAfterNoiseToo) {
  LineBench bench(At19200());
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.BytesAt(kStart, {0x55, 0x55});
  bench.Submit(client, 1, 1, ReadPdu(0, 1));
  EXPECT_TRUE(bench.writes.empty());
  bench.PollAt(kStart + bench.line.Settings().timing.FrameSilence());
  EXPECT_EQ(bench.writes.size(), 1u);
  EXPECT_EQ(bench.line.Counters().line.noise, 2u);
  EXPECT_EQ(bench.line.Counters().units[1].noise, 0u);
}

struct FailureCase {
  std::string name;
  ModbusMode mode;
  Slave::Kind slave;
  std::vector<Bytes> answers;
  TransactionCounters counters;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LineFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A failed transaction tells a TCP client with exception 0x0B and an RTU
// client with silence, and the line goes on to the next request.
TEST_P(LineFailureTest, FailedTransactionAndTheNextOne) {
  LineBench bench(At19200());
  bench.slaves[3] = {GetParam().slave};
  bench.slaves[4] = {};
  const ClientId client = bench.line.Attach(GetParam().mode);
  const ClientId other = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 7, 3, ReadPdu(0, 2));
  bench.Submit(other, 8, 4, ReadPdu(0, 2));
  bench.Run(kStart + Ms(2000));

  std::vector<Bytes> mine;
  for (const Answered& answer : bench.answers) {
    if (answer.client == client) {
      EXPECT_EQ(answer.transaction, 7);
      mine.push_back(answer.pdu);
    }
  }
  EXPECT_EQ(mine, GetParam().answers);
  EXPECT_EQ(bench.line.Counters().units[3], GetParam().counters);
  ASSERT_EQ(bench.writes.size(), 2u);
  ASSERT_EQ(bench.answers.size(), GetParam().answers.size() + 1);
  EXPECT_EQ(bench.answers.back().client, other);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineFailureTest,
    ::testing::Values(
        FailureCase{"TcpTimeout", ModbusMode::kTcp, Slave::Kind::kSilent, {Exception(3, 0x0B)}, {.received = 1, .requests = 1, .timeouts = 1}},
        FailureCase{"RtuTimeout", ModbusMode::kRtu, Slave::Kind::kSilent, {}, {.received = 1, .requests = 1, .timeouts = 1}},
        FailureCase{"TcpBadCrc", ModbusMode::kTcp, Slave::Kind::kBadCrc, {Exception(3, 0x0B)},
                    {.received = 1, .requests = 1, .crc_errors = 1}},
        FailureCase{"RtuBadCrc", ModbusMode::kRtu, Slave::Kind::kBadCrc, {}, {.received = 1, .requests = 1, .crc_errors = 1}}));

TEST(LineSchedulerTest, WithoutDrainNewsTheTimeoutRunsFromTheComputedTransmitTime) {
  LineBench bench(At19200());
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 1, 9, ReadPdu(0, 1));
  EXPECT_EQ(bench.line.NextDeadline(), kStart + bench.line.Settings().timing.TransmitTime(8) + Ms(1000));
}

TEST(LineSchedulerTest, AnAnswerThatBeganInTimeIsTakenWhole) {
  LineBench bench(At19200());
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 1, 2, ReadPdu(0, 4));
  const Bytes answer = Rtu(2, ReadAnswerPdu(0, 4));
  const TimePoint deadline = *bench.line.NextDeadline();
  bench.BytesAt(deadline - Ms(1), {answer.begin(), answer.begin() + 3});
  bench.PollAt(deadline + Ms(5));
  EXPECT_TRUE(bench.answers.empty());
  bench.BytesAt(deadline + Ms(10), {answer.begin() + 3, answer.end()});
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.answers[0].pdu, ReadAnswerPdu(0, 4));
  EXPECT_EQ(bench.line.Counters().line.timeouts, 0u);
}

TEST(LineSchedulerTest, SlaveExceptionsGoToTheClientAndAreCounted) {
  LineBench bench(At19200());
  bench.slaves[6] = {};
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 4, 6, {0x2B, 0x0E, 0x01, 0x00});
  bench.Run(kStart + Ms(100));
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.answers[0].pdu, Exception(0x2B, 0x01));
  EXPECT_EQ(bench.line.Counters().units[6], (TransactionCounters{.received = 1, .requests = 1, .responses = 1, .exceptions = 1}));
}

TEST(LineSchedulerTest, NoiseDuringATransactionCountsForItsSlave) {
  LineBench bench(At19200());
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 1, 2, ReadPdu(0, 1));
  bench.BytesAt(kStart + Ms(5), Join({Bytes{0x00, 0x17, 0x99}, Rtu(2, ReadAnswerPdu(0, 1)), Bytes{0xEE}}));
  ASSERT_EQ(bench.answers.size(), 1u);
  bench.BytesAt(kStart + Ms(50), {0x01, 0x02});
  EXPECT_EQ(bench.line.Counters().units[2].noise, 4u);
  EXPECT_EQ(bench.line.Counters().line.noise, 6u);
}

struct UnitCase {
  std::string name;
  ModbusMode mode;
  std::uint8_t unit;
  std::uint8_t function;
  bool broadcast_option;
  bool sent;
  std::vector<Bytes> answers;
};
void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

class LineUnitIdTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(LineUnitIdTest, ForwardsRefusesOrBroadcasts) {
  GatewaySettings settings = At19200();
  settings.broadcast = GetParam().broadcast_option;
  LineBench bench(settings);
  bench.slaves[GetParam().unit] = {};  // a slave that would answer anything
  const ClientId client = bench.line.Attach(GetParam().mode);
  const Bytes pdu = GetParam().function == 3 ? ReadPdu(0, 1) : Bytes{GetParam().function, 0x00, 0x01, 0x00, 0x03};
  bench.Submit(client, 0x0102, GetParam().unit, pdu);
  bench.Run(kStart + Ms(2000));

  EXPECT_EQ(bench.writes.size(), GetParam().sent ? 1u : 0u);
  std::vector<Bytes> answers;
  for (const Answered& answer : bench.answers) answers.push_back(answer.pdu);
  EXPECT_EQ(answers, GetParam().answers);
  EXPECT_EQ(bench.line.Counters().line.refused, GetParam().sent ? 0u : 1u);
}

// A broadcast draws no answer even from a slave that would answer it, so
// every broadcast case expects none.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineUnitIdTest,
    ::testing::Values(
        UnitCase{"TcpUnit1", ModbusMode::kTcp, 1, 3, false, true, {ReadAnswerPdu(0, 1)}},
        UnitCase{"TcpUnit247", ModbusMode::kTcp, 247, 3, false, true, {ReadAnswerPdu(0, 1)}},
        UnitCase{"TcpUnit248", ModbusMode::kTcp, 248, 3, false, false, {Exception(3, 0x0A)}},
        UnitCase{"TcpUnit255", ModbusMode::kTcp, 255, 6, true, false, {Exception(6, 0x0A)}},
        UnitCase{"RtuUnit250Dropped", ModbusMode::kRtu, 250, 3, false, false, {}},
        UnitCase{"TcpBroadcastWrite", ModbusMode::kTcp, 0, 6, true, true, {}},
        UnitCase{"TcpUnit0WriteWithoutOption", ModbusMode::kTcp, 0, 6, false, false, {Exception(6, 0x0A)}},
        UnitCase{"TcpUnit0ReadEvenWithOption", ModbusMode::kTcp, 0, 3, true, false, {Exception(3, 0x0A)}},
        UnitCase{"RtuBroadcastWrite", ModbusMode::kRtu, 0, 5, true, true, {}},
        UnitCase{"RtuUnit0WithoutOptionDropped", ModbusMode::kRtu, 0, 6, false, false, {}}));

TEST(LineSchedulerTest, BroadcastIsFollowedByTheTurnaround) {
  GatewaySettings settings = At19200();
  settings.broadcast = true;
  LineBench bench(settings);
  bench.slaves[1] = {};
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 1, 0, {0x06, 0x00, 0x01, 0x00, 0x07});
  bench.Submit(client, 2, 1, ReadPdu(0, 1));
  ASSERT_EQ(bench.writes.size(), 1u);
  const TimePoint left = kStart + settings.timing.TransmitTime(8);
  EXPECT_EQ(bench.line.NextDeadline(), left + Ms(100));
  bench.PollAt(left + Ms(100) - Us(1));
  EXPECT_EQ(bench.writes.size(), 1u);
  bench.PollAt(left + Ms(100));
  ASSERT_EQ(bench.writes.size(), 2u);
  bench.Run(kStart + Ms(300));
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.answers[0].transaction, 2);
  EXPECT_EQ(bench.line.Counters().units[0].requests, 1u);
}

// Client A fills its queue to a dead slave; B and C ask a live one. A's
// first request holds the line a whole timeout, so B's and both of C's go
// before A's second, and each client's requests keep their order.
TEST(LineSchedulerTest, ClientsShareTheLineByTimeAndEachClientsRequestsKeepTheirOrder) {
  LineBench bench(At19200());
  bench.slaves[5] = {};
  const ClientId a = bench.line.Attach(ModbusMode::kTcp);
  const ClientId b = bench.line.Attach(ModbusMode::kTcp);
  const ClientId c = bench.line.Attach(ModbusMode::kTcp);
  for (std::uint16_t i = 0; i < 4; ++i) bench.Submit(a, i, 9, ReadPdu(i, 1));
  bench.Submit(b, 10, 5, ReadPdu(10, 1));
  bench.Submit(c, 20, 5, ReadPdu(20, 1));
  bench.Submit(c, 21, 5, ReadPdu(21, 1));
  bench.Run(kStart + Ms(10'000));

  const std::vector<Bytes> expected = {Rtu(9, ReadPdu(0, 1)), Rtu(5, ReadPdu(10, 1)), Rtu(5, ReadPdu(20, 1)),
                                       Rtu(5, ReadPdu(21, 1)), Rtu(9, ReadPdu(1, 1)), Rtu(9, ReadPdu(2, 1)),
                                       Rtu(9, ReadPdu(3, 1))};
  EXPECT_EQ(bench.Frames(), expected);
}

TEST(LineSchedulerTest, AFullQueueStopsReadingUntilOneIsServedAndLosesNothing) {
  LineBench bench(At19200());
  bench.slaves[1] = {.delay = Ms(30)};
  const ClientId client = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(client, 0, 1, ReadPdu(0, 1));  // straight to the line
  for (std::uint16_t i = 1; i <= 32; ++i) {
    EXPECT_TRUE(bench.line.Accepts(client)) << i;
    bench.Submit(client, i, 1, ReadPdu(i, 1));
  }
  EXPECT_FALSE(bench.line.Accepts(client));
  EXPECT_GT(bench.line.QueuedBytes(), 32 * 5u);
  // A request handed in past the limit is kept as well.
  bench.Submit(client, 33, 1, ReadPdu(33, 1));
  // The first answer comes at about 35 ms and leaves 33 waiting, the second
  // at about 72 ms and leaves 32.
  bench.Run(kStart + Ms(60));
  EXPECT_EQ(bench.resumed, std::vector<ClientId>{});
  EXPECT_FALSE(bench.line.Accepts(client));
  bench.Run(kStart + Ms(100));
  EXPECT_EQ(bench.resumed, std::vector<ClientId>{client});
  EXPECT_TRUE(bench.line.Accepts(client));
  bench.Run(kStart + Ms(5'000));
  ASSERT_EQ(bench.answers.size(), 34u);
  for (std::uint16_t i = 0; i < 34; ++i) {
    EXPECT_EQ(bench.answers[i].transaction, i);
    EXPECT_EQ(bench.answers[i].pdu, ReadAnswerPdu(i, 1));
  }
  EXPECT_EQ(bench.line.QueuedBytes(), 0u);
}

TEST(LineSchedulerTest, AnRtuClientsNewRequestReplacesItsQueuedOne) {
  LineBench bench(At19200());
  bench.slaves[1] = {};
  const ClientId client = bench.line.Attach(ModbusMode::kRtu);
  bench.Submit(client, 0, 1, ReadPdu(1, 1));
  bench.Submit(client, 0, 1, ReadPdu(2, 1));
  bench.Submit(client, 0, 1, ReadPdu(3, 1));
  bench.Run(kStart + Ms(1'000));
  ASSERT_EQ(bench.writes.size(), 2u);
  EXPECT_EQ(bench.writes[1].frame, Rtu(1, ReadPdu(3, 1)));
  EXPECT_EQ(bench.line.Counters().line.replaced, 1u);
  // The answer to the first came after the client had asked again.
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.answers[0].pdu, ReadAnswerPdu(3, 1));
  EXPECT_EQ(bench.line.Counters().line.superseded, 1u);
}

// The slave answers late: after the RTU client gave up and asked again.
TEST(LineSchedulerTest, ALateAnswerIsNotTakenForTheAnswerToTheNextQuestion) {
  LineBench bench(At19200());
  bench.slaves[1] = {.delay = Ms(300)};
  const ClientId client = bench.line.Attach(ModbusMode::kRtu);
  bench.Submit(client, 0, 1, ReadPdu(1, 1));
  bench.Run(kStart + Ms(200));
  bench.Submit(client, 0, 1, ReadPdu(2, 1));
  bench.Run(kStart + Ms(2'000));
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.answers[0].pdu, ReadAnswerPdu(2, 1));
  EXPECT_EQ(bench.line.Counters().line.superseded, 1u);
  EXPECT_EQ(bench.line.Counters().line.responses, 2u);
}

TEST(LineSchedulerTest, AClientThatGoesTakesItsQueueAndItsAnswerIsReadAndDropped) {
  LineBench bench(At19200());
  bench.slaves[1] = {.delay = Ms(50)};
  const ClientId gone = bench.line.Attach(ModbusMode::kTcp);
  const ClientId stays = bench.line.Attach(ModbusMode::kRtu);
  for (std::uint16_t i = 0; i < 3; ++i) bench.Submit(gone, i, 1, ReadPdu(i, 1));
  bench.Submit(stays, 0, 1, ReadPdu(9, 1));
  const std::size_t queued_by_stays = bench.line.QueuedBytes() * 1 / 3;
  bench.line.Detach(gone);
  EXPECT_EQ(bench.line.QueuedBytes(), queued_by_stays);
  EXPECT_FALSE(bench.line.Accepts(gone));
  bench.Submit(gone, 5, 1, ReadPdu(5, 1));  // a late read of a closed client
  bench.Run(kStart + Ms(2'000));

  ASSERT_EQ(bench.writes.size(), 2u);
  EXPECT_EQ(bench.writes[1].frame, Rtu(1, ReadPdu(9, 1)));
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.answers[0].client, stays);
  EXPECT_EQ(bench.answers[0].pdu, ReadAnswerPdu(9, 1));
  EXPECT_EQ(bench.line.Counters().line.orphaned, 1u);
  EXPECT_EQ(bench.line.Counters().line.noise, 0u);
  EXPECT_EQ(bench.line.QueuedBytes(), 0u);
}

// Four masters, two of each mode, read their own blocks from two slaves as
// fast as the line lets them: every answer is the one asked for, each goes
// to its asker, and the counters add up.
TEST(LineSchedulerTest, FourMastersEachGetOnlyTheirOwnAnswers) {
  LineBench bench(At19200());
  bench.slaves[1] = {.delay = Ms(2)};
  bench.slaves[2] = {.delay = Ms(7)};
  struct Master {
    ClientId id;
    std::uint16_t base;
    int asked = 0;
    int answered = 0;
  };
  std::vector<Master> masters;
  for (int i = 0; i < 4; ++i) {
    masters.push_back({bench.line.Attach(i % 2 ? ModbusMode::kRtu : ModbusMode::kTcp),
                       static_cast<std::uint16_t>(1000 * (i + 1))});
  }
  const auto ask = [&](Master& m) {
    const std::uint8_t unit = static_cast<std::uint8_t>(1 + m.asked % 2);
    bench.Submit(m.id, static_cast<std::uint16_t>(m.asked), unit,
                 ReadPdu(static_cast<std::uint16_t>(m.base + m.asked % 100), 4));
    ++m.asked;
  };
  for (Master& m : masters) ask(m);
  std::size_t seen = 0;
  for (int round = 0; round < 100'000 && seen < 4 * 1000; ++round) {
    bench.Run(bench.now + Ms(1));
    for (; seen < bench.answers.size(); ++seen) {
      const Answered& answer = bench.answers[seen];
      Master& m = *std::find_if(masters.begin(), masters.end(), [&](const Master& x) { return x.id == answer.client; });
      const int n = m.answered;
      ASSERT_EQ(answer.pdu, ReadAnswerPdu(static_cast<std::uint16_t>(m.base + n % 100), 4)) << answer.client;
      ASSERT_EQ(answer.unit, 1 + n % 2);
      if (answer.mode == ModbusMode::kTcp) {
        ASSERT_EQ(answer.transaction, n);
      }
      ++m.answered;
      if (m.asked < 1000) ask(m);
    }
  }
  ASSERT_EQ(seen, 4 * 1000u);
  const LineCounters& counters = bench.line.Counters();
  EXPECT_EQ(counters.line, (TransactionCounters{.received = 4000, .requests = 4000, .responses = 4000}));
  EXPECT_EQ(counters.units[1].requests + counters.units[2].requests, 4000u);
  EXPECT_EQ(counters.units[1].responses, 2000u);
  EXPECT_EQ(counters.line.stale + counters.line.superseded + counters.line.replaced + counters.line.orphaned, 0u);
}

}  // namespace
}  // namespace ostrel::modbus::test
