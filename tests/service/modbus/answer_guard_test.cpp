// An answer reaches only the request it answers: late answers, repeats and
// answers of the wrong size are dropped and counted, and the line is kept
// quiet after a timeout and after the device opens again, on the test clock.
#include "modbus/line_scheduler.h"

#include "line_bench.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace ostrel::modbus::test {
namespace {

GatewaySettings Settings(Ms timeout = Ms(200)) {
  GatewaySettings settings;
  settings.timing = {19200, 11};
  settings.timeout = timeout;
  return settings;
}

// Master A reads ten registers at 60001; master B, asking just after, reads
// two at 7000. What the slave sends, and when, is each case's own.
const Bytes kAskA = ReadPdu(60001, 10);
const Bytes kAskB = ReadPdu(7000, 2);
const Bytes kAnswerA = Rtu(1, ReadAnswerPdu(60001, 10));
const Bytes kAnswerB = Rtu(1, ReadAnswerPdu(7000, 2));

struct Scene {
  LineBench bench{Settings()};
  ClientId a = 0, b = 0;
};

struct GuardCase {
  std::string name;
  ModbusMode mode;
  // Drives the line from A's request on; returns once B's own answer is on
  // the line or B's request has timed out.
  std::function<void(Scene&)> play;
  bool b_answered;  // B gets its own answer (or else 0x0B / silence)
  bool a_answered;  // A gets its own answer
  std::uint64_t stale;
  std::uint64_t guarded;  // bytes
};
void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << c.name << (c.mode == ModbusMode::kTcp ? "Tcp" : "Rtu");
}

TimePoint LastWrite(const Scene& s) { return s.bench.writes.back().at; }
TimePoint Sent(const Scene& s) { return LastWrite(s) + s.bench.line.Settings().timing.TransmitTime(8); }

// A's request is on the line; B's waits behind it.
void AskBoth(Scene& s) {
  s.bench.Submit(s.a, 1, 1, kAskA);
  s.bench.Submit(s.b, 2, 1, kAskB);
}

// Runs until B's request is written, then returns when it was.
TimePoint UntilBIsWritten(Scene& s, TimePoint limit) {
  while (s.bench.writes.size() < 2 && s.bench.now < limit) {
    const auto next = s.bench.line.NextDeadline();
    if (!next) break;
    s.bench.PollAt(std::max(*next, s.bench.now));
  }
  return s.bench.writes.size() >= 2 ? s.bench.writes[1].at : limit;
}

const std::vector<GuardCase>& Cases() {
  static const std::vector<GuardCase> cases = [] {
    std::vector<GuardCase> all;
    for (const ModbusMode mode : {ModbusMode::kTcp, ModbusMode::kRtu}) {
      // The slave answers A 10 ms after its timeout: the line is still kept
      // quiet, and B's request goes only after the late answer and a quiet.
      all.push_back({"LateAnswerIntoTheQuiet", mode,
                     [](Scene& s) {
                       AskBoth(s);
                       const TimePoint timeout = Sent(s) + Ms(200);
                       s.bench.PollAt(timeout);
                       s.bench.BytesAt(timeout + Ms(10), kAnswerA);
                       const TimePoint b = UntilBIsWritten(s, timeout + Ms(2000));
                       EXPECT_GE(b, timeout + Ms(10) + RecoveryQuiet(s.bench.line.Settings()));
                       s.bench.BytesAt(b + Ms(20), kAnswerB);
                     },
                     true, false, 0, kAnswerA.size()});
      // Later still: A's answer comes while B's request is on the line; its
      // size tells it from B's answer.
      all.push_back({"LateAnswerIntoTheNextRequest", mode,
                     [](Scene& s) {
                       AskBoth(s);
                       s.bench.PollAt(Sent(s) + Ms(200));
                       const TimePoint b = UntilBIsWritten(s, Sent(s) + Ms(2000));
                       s.bench.BytesAt(b + Ms(5), kAnswerA);
                       s.bench.BytesAt(b + Ms(40), kAnswerB);
                     },
                     true, false, 1, 0});
      // A slave that says everything twice, 30 ms apart: the repeat of A's
      // answer meets B's request.
      all.push_back({"RepeatedAnswerOfAnotherSize", mode,
                     [](Scene& s) {
                       AskBoth(s);
                       const TimePoint answered = Sent(s) + Ms(5);
                       s.bench.BytesAt(answered, kAnswerA);
                       const TimePoint b = UntilBIsWritten(s, answered + Ms(1000));
                       ASSERT_LT(b, answered + Ms(30));
                       s.bench.BytesAt(answered + Ms(30), kAnswerA);
                       s.bench.BytesAt(answered + Ms(60), kAnswerB);
                     },
                     true, true, 1, 0});
      // The answer to B holds three registers where B asked for two: it is
      // nobody's, and B times out.
      all.push_back({"AnswerOfTheWrongSize", mode,
                     [](Scene& s) {
                       AskBoth(s);
                       s.bench.BytesAt(Sent(s) + Ms(5), kAnswerA);
                       const TimePoint b = UntilBIsWritten(s, Sent(s) + Ms(1000));
                       s.bench.BytesAt(b + Ms(10), Rtu(1, ReadAnswerPdu(7000, 3)));
                       s.bench.PollAt(b + Ms(1000));
                     },
                     false, true, 1, 0});
      // The device vanishes under A's request and comes back: A has failed,
      // and what the device sends in the first moments (here a stale answer)
      // is dropped before B's request goes.
      all.push_back({"AnswerAfterAReopen", mode,
                     [](Scene& s) {
                       AskBoth(s);
                       const TimePoint lost = Sent(s) + Ms(20);
                       s.bench.line.LineDown(lost);
                       // B's request failed with the device away; it asks again once it is back.
                       const TimePoint back = lost + Ms(3000);
                       s.bench.now = back;
                       s.bench.line.LineUp(back);
                       s.bench.BytesAt(back + Ms(2), kAnswerA);
                       s.bench.Submit(s.b, 3, 1, kAskB);
                       const TimePoint b = UntilBIsWritten(s, back + Ms(2000));
                       EXPECT_GE(b, back + Ms(2) + RecoveryQuiet(s.bench.line.Settings()));
                       s.bench.BytesAt(b + Ms(20), kAnswerB);
                     },
                     true, false, 0, kAnswerA.size()});
      // New settings come while A's request is on the line: A still gets its
      // answer, B its own at the new settings.
      all.push_back({"AnswerDuringAReload", mode,
                     [](Scene& s) {
                       AskBoth(s);
                       s.bench.line.ChangeSettings(Settings(Ms(500)), {}, Sent(s) + Ms(1));
                       s.bench.BytesAt(Sent(s) + Ms(5), kAnswerA);
                       const TimePoint b = UntilBIsWritten(s, Sent(s) + Ms(1000));
                       s.bench.BytesAt(b + Ms(300), kAnswerB);
                     },
                     true, true, 0, 0});
    }
    return all;
  }();
  return cases;
}

class AnswerGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(AnswerGuardTest, NoMasterGetsTheAnswerToAnotherRequest) {
  const GuardCase& c = GetParam();
  Scene s;
  s.a = s.bench.line.Attach(c.mode);
  s.b = s.bench.line.Attach(c.mode);
  c.play(s);

  std::vector<Bytes> to_a, to_b;
  for (const Answered& answer : s.bench.answers) (answer.client == s.a ? to_a : to_b).push_back(answer.pdu);
  const Bytes failed = {0x83, c.mode == ModbusMode::kTcp ? kGatewayTargetFailed : std::uint8_t{0}};
  const auto expected = [&](bool answered, const Bytes& answer) {
    if (answered) return std::vector<Bytes>{Bytes(answer.begin() + 1, answer.end() - 2)};
    if (c.mode == ModbusMode::kRtu) return std::vector<Bytes>{};
    return std::vector<Bytes>{failed};
  };
  std::vector<Bytes> expected_b = expected(c.b_answered, kAnswerB);
  // B's first request failed fast while the device was away.
  if (c.name == "AnswerAfterAReopen" && c.mode == ModbusMode::kTcp) {
    expected_b.insert(expected_b.begin(), Bytes{0x83, kGatewayPathUnavailable});
  }
  EXPECT_EQ(to_a, expected(c.a_answered, kAnswerA));
  EXPECT_EQ(to_b, expected_b);
  EXPECT_EQ(s.bench.line.Counters().line.stale, c.stale);
  EXPECT_EQ(s.bench.line.Counters().guarded, c.guarded);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerGuardTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           return info.param.name + (info.param.mode == ModbusMode::kTcp ? "Tcp" : "Rtu");
                         });

// With guard=, even a repeat of the same size, which no rule can tell from
// the next answer, falls into the quiet.
TEST(AnswerGuard, TheGuardOptionKeepsARepeatOfTheSameSizeFromTheNextRequest) {
  GatewaySettings settings = Settings();
  settings.guard = Ms(50);
  LineBench bench(settings);
  const ClientId a = bench.line.Attach(ModbusMode::kTcp);
  const ClientId b = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(a, 1, 1, kAskB);
  bench.Submit(b, 2, 1, kAskB);
  const TimePoint answered = kStart + Ms(10);
  bench.BytesAt(answered, kAnswerB);
  bench.PollAt(answered + Ms(20));
  EXPECT_EQ(bench.writes.size(), 1u) << "the second request waits out the guard";
  bench.BytesAt(answered + Ms(30), kAnswerB);
  bench.PollAt(answered + Ms(79));
  EXPECT_EQ(bench.writes.size(), 1u) << "the repeat started the quiet again";
  bench.PollAt(answered + Ms(80));
  ASSERT_EQ(bench.writes.size(), 2u);
  EXPECT_EQ(bench.line.Counters().guarded, kAnswerB.size());
  ASSERT_EQ(bench.answers.size(), 1u);
  EXPECT_EQ(bench.answers[0].client, a);
}

TEST(AnswerGuard, TheFirstRequestAfterTheDeviceOpensWaitsTheRecoveryQuiet) {
  LineBench bench(Settings());
  bench.line.LineUp(kStart);
  const ClientId a = bench.line.Attach(ModbusMode::kTcp);
  bench.Submit(a, 1, 1, kAskB);
  EXPECT_TRUE(bench.writes.empty());
  EXPECT_EQ(bench.line.NextDeadline(), kStart + RecoveryQuiet(bench.line.Settings()));
  bench.PollAt(kStart + RecoveryQuiet(bench.line.Settings()));
  EXPECT_EQ(bench.writes.size(), 1u);
}

TEST(AnswerGuard, TheRecoveryQuietGrowsWithASlowLine) {
  GatewaySettings slow = Settings();
  slow.timing = {1200, 11};  // 3.5 characters: 32 ms
  EXPECT_EQ(RecoveryQuiet(Settings()), Ms(100));
  EXPECT_EQ(RecoveryQuiet(slow), 5 * slow.timing.FrameSilence());
}

// Whatever happens to them, a line's requests add up, for the line, each
// unit and each entry's clients.
TEST(LineCountersSum, RequestsAddUpAfterATableOfFaults) {
  GatewaySettings settings = Settings();
  settings.broadcast = true;
  LineBench bench(settings);
  bench.slaves[1] = {};
  bench.slaves[2] = {.kind = Slave::Kind::kSilent};
  bench.slaves[3] = {.kind = Slave::Kind::kBadCrc};
  const ClientId tcp = bench.line.Attach(ModbusMode::kTcp, 7);
  const ClientId rtu = bench.line.Attach(ModbusMode::kRtu, 8);
  const ClientId leaving = bench.line.Attach(ModbusMode::kTcp, 7);
  for (int round = 0; round < 5; ++round) {
    bench.Submit(tcp, 1, 1, ReadPdu(0, 2));             // answered
    bench.Submit(tcp, 2, 2, ReadPdu(0, 2));             // times out
    bench.Submit(tcp, 11, 3, ReadPdu(0, 2));            // a bad CRC
    bench.Submit(rtu, 0, 1, ReadPdu(0, 2));             // replaced by the next
    bench.Submit(rtu, 0, 1, ReadPdu(5, 1));
    bench.Submit(tcp, 3, 250, ReadPdu(0, 1));           // refused
    bench.Submit(tcp, 4, 0, {0x06, 0, 1, 0, 1});        // a broadcast
    bench.Submit(leaving, 5, 1, ReadPdu(0, 1));
    bench.Submit(leaving, 6, 1, ReadPdu(0, 1));
    bench.Run(bench.now + Ms(3000));
  }
  bench.Submit(leaving, 7, 1, ReadPdu(0, 1));
  bench.Submit(leaving, 8, 1, ReadPdu(0, 1));
  bench.Submit(leaving, 9, 1, ReadPdu(0, 1));
  bench.line.Detach(leaving);  // one in flight, answered to nobody; two dropped
  bench.Run(bench.now + Ms(100));
  bench.line.LineDown(bench.now);
  bench.Submit(tcp, 10, 1, ReadPdu(0, 1));  // failed fast
  bench.line.LineUp(bench.now);
  bench.Run(bench.now + Ms(3000));

  const LineCounters& counters = bench.line.Counters();
  const auto holds = [](const TransactionCounters& c, const std::string& of) {
    EXPECT_EQ(c.received, c.requests - c.retries + c.refused + c.replaced + c.failed_fast + c.dropped + c.quarantined)
        << of;
    EXPECT_EQ(c.requests, c.responses + c.crc_errors + c.timeouts + c.broadcasts) << of;
    EXPECT_LE(c.exceptions + c.superseded + c.orphaned, c.responses) << of;
  };
  holds(counters.line, "the line");
  for (std::size_t unit = 0; unit < counters.units.size(); ++unit) holds(counters.units[unit], "unit " + std::to_string(unit));
  for (const auto& [group, c] : counters.groups) holds(c, "group " + std::to_string(group));
  EXPECT_GT(counters.line.timeouts, 0u);
  EXPECT_GT(counters.line.crc_errors, 0u);
  EXPECT_GT(counters.line.replaced, 0u);
  EXPECT_EQ(counters.line.refused, 5u);
  EXPECT_EQ(counters.line.broadcasts, 5u);
  EXPECT_EQ(counters.line.dropped, 2u);
  EXPECT_EQ(counters.line.failed_fast, 1u);
  EXPECT_EQ(counters.line.orphaned, 1u);
  EXPECT_EQ(counters.groups.at(8).received, 10u);
  EXPECT_EQ(counters.groups.at(7).refused, 5u);
  EXPECT_EQ(counters.units[250].refused, 5u);
}

}  // namespace
}  // namespace ostrel::modbus::test
