#include "modbus/client_session.h"

#include "line_bench.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::modbus::test {
namespace {

class FakeLink final : public ClientLink {
 public:
  void Send(std::span<const std::uint8_t> bytes) override { sent.insert(sent.end(), bytes.begin(), bytes.end()); }
  void PauseReading() override { ++pauses; }
  void ResumeReading() override { ++resumes; }
  void Close(CloseReason reason) override { closed = reason; }

  Bytes sent;
  int pauses = 0;
  int resumes = 0;
  std::optional<CloseReason> closed;
};

Bytes Tcp(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
  Bytes frame;
  AppendTcpFrame(frame, transaction, unit, pdu);
  return frame;
}

// Sessions over a simulated bus whose slaves 1 and 2 answer.
class ClientSessionTest : public ::testing::Test {
 protected:
  ClientSessionTest() : bench(Settings()) {
    bench.slaves[1] = {};
    bench.slaves[2] = {};
    bench.on_answer = [this](ClientId client, const ClientAnswer& answer) { sessions.at(client)->Answer(answer); };
  }
  static GatewaySettings Settings() {
    GatewaySettings settings;
    settings.timing = {19200, 11};
    return settings;
  }
  ClientSession& Open(ModbusMode mode, FakeLink& link) {
    auto session = std::make_unique<ClientSession>(bench.line, mode, link);
    ClientSession& s = *session;
    sessions[s.Id()] = std::move(session);
    return s;
  }
  // Runs the bus, handing each resume to its session as the service would,
  // after the line's call has returned.
  void Run(Ms for_how_long) {
    const TimePoint until = bench.now + for_how_long;
    while (bench.now < until) {
      bench.Run(std::min(until, bench.now + Ms(1)));
      for (const ClientId id : std::exchange(bench.resumed, {})) {
        if (sessions.count(id)) sessions.at(id)->Resume(bench.now);
      }
    }
  }

  LineBench bench;
  std::map<ClientId, std::unique_ptr<ClientSession>> sessions;
};

TEST_F(ClientSessionTest, TcpRequestSplitAnywhereGoesToTheLineAndItsAnswerBackWithItsHeader) {
  FakeLink link;
  ClientSession& session = Open(ModbusMode::kTcp, link);
  const Bytes request = Tcp(0x0A0B, 2, ReadPdu(7, 2));
  session.Received({request.begin(), request.begin() + 3}, bench.now);
  session.Received({request.begin() + 3, request.begin() + 9}, bench.now);
  EXPECT_TRUE(bench.writes.empty());
  session.Received({request.begin() + 9, request.end()}, bench.now);
  ASSERT_EQ(bench.writes.size(), 1u);
  EXPECT_EQ(bench.writes[0].frame, Rtu(2, ReadPdu(7, 2)));
  Run(Ms(50));
  EXPECT_EQ(link.sent, Tcp(0x0A0B, 2, ReadAnswerPdu(7, 2)));
}

TEST_F(ClientSessionTest, RtuRequestGetsTheSlavesFrameBack) {
  FakeLink link;
  ClientSession& session = Open(ModbusMode::kRtu, link);
  session.Received(Rtu(1, ReadPdu(3, 1)), bench.now);
  Run(Ms(50));
  EXPECT_EQ(link.sent, Rtu(1, ReadAnswerPdu(3, 1)));
  EXPECT_EQ(link.closed, std::nullopt);
}

struct HostileCase {
  std::string name;
  ModbusMode mode;
  Bytes stream;
  std::optional<CloseReason> closed;
  std::size_t written;  // requests that reached the line before the stream went bad
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

Bytes Header(std::uint16_t protocol, std::uint16_t length) {
  return {0, 1, static_cast<std::uint8_t>(protocol >> 8), static_cast<std::uint8_t>(protocol),
          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 1, 3, 0, 0, 0, 1};
}

class HostileStreamTest : public ClientSessionTest, public ::testing::WithParamInterface<HostileCase> {};

// A hostile client is closed or ignored, and a well-behaved one on the same
// line is served all the same.
TEST_P(HostileStreamTest, ClosesOrWaitsAndHurtsNoOtherClient) {
  FakeLink hostile_link;
  FakeLink good_link;
  ClientSession& hostile = Open(GetParam().mode, hostile_link);
  ClientSession& good = Open(ModbusMode::kTcp, good_link);
  hostile.Received(GetParam().stream, bench.now);
  good.Received(Tcp(9, 1, ReadPdu(40, 1)), bench.now);
  Run(Ms(3000));
  EXPECT_EQ(hostile_link.closed, GetParam().closed);
  EXPECT_EQ(bench.writes.size(), GetParam().written + 1);
  EXPECT_EQ(good_link.sent, Tcp(9, 1, ReadAnswerPdu(40, 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileStreamTest,
    ::testing::Values(
        HostileCase{"TruncatedHeader", ModbusMode::kTcp, {0, 1, 0, 0, 0}, std::nullopt, 0},
        HostileCase{"TruncatedPdu", ModbusMode::kTcp, {0, 1, 0, 0, 0, 6, 1, 3}, std::nullopt, 0},
        HostileCase{"ProtocolIdNotZero", ModbusMode::kTcp, Header(1, 6), CloseReason::kBadProtocol, 0},
        HostileCase{"LengthPastTheLargestPdu", ModbusMode::kTcp, Header(0, 255), CloseReason::kBadLength, 0},
        HostileCase{"LengthWithoutFunctionCode", ModbusMode::kTcp, Header(0, 1), CloseReason::kBadLength, 0},
        HostileCase{"GoodRequestThenBadHeader", ModbusMode::kTcp, Join({Tcp(1, 2, ReadPdu(0, 1)), Header(7, 6)}),
                    CloseReason::kBadProtocol, 1},
        HostileCase{"EndlessRtuGarbage", ModbusMode::kRtu, Bytes(3000, 0x03), CloseReason::kGarbage, 0},
        HostileCase{"RtuGarbageAroundARequest", ModbusMode::kRtu,
                    Join({Bytes(100, 0x03), Rtu(2, ReadPdu(5, 1)), Bytes(7, 0xFF)}), std::nullopt, 1}));

TEST_F(ClientSessionTest, UnframedRtuRequestsAreCountedOnTheLine) {
  FakeLink link;
  ClientSession& session = Open(ModbusMode::kRtu, link);
  session.Received(Join({Corrupt(Rtu(1, ReadPdu(0, 1))), Rtu(1, ReadPdu(0, 1))}), bench.now);
  session.Received(Join({Bytes{0xFF}, Rtu(1, ReadPdu(0, 1))}), bench.now + Ms(1));
  EXPECT_EQ(bench.line.Counters().unframed, 2u);
}

// A bad MBAP header closes its client: what it sent from that header on
// framed nothing and is counted so, after a good request is served.
TEST_F(ClientSessionTest, AModbusTcpClientClosedForItsHeaderIsCountedOnTheLine) {
  FakeLink link;
  ClientSession& session = Open(ModbusMode::kTcp, link);
  const Bytes bad = Join({Header(7, 6), Bytes{0xEE, 0xEE}});
  session.Received(Join({Tcp(1, 2, ReadPdu(0, 1)), bad}), bench.now);
  EXPECT_EQ(link.closed, CloseReason::kBadProtocol);
  EXPECT_EQ(bench.writes.size(), 1u);
  EXPECT_EQ(bench.line.Counters().unframed, 1u);
  EXPECT_EQ(bench.line.Counters().discarded, bad.size());
}

// A flood in one read: the line takes 32 waiting requests, the session
// stops reading, and the rest wait in the session until there is room.
// Every request is answered, in order.
TEST_F(ClientSessionTest, AFloodIsServedWholeWithoutReadingPastTheLimit) {
  FakeLink link;
  ClientSession& session = Open(ModbusMode::kTcp, link);
  Bytes flood;
  for (std::uint16_t i = 0; i < 40; ++i) flood = Join({flood, Tcp(i, 1, ReadPdu(i, 1))});
  session.Received(flood, bench.now);
  EXPECT_EQ(link.pauses, 1);
  EXPECT_EQ(link.resumes, 0);
  EXPECT_FALSE(bench.line.Accepts(session.Id()));
  Run(Ms(3000));
  Bytes expected;
  for (std::uint16_t i = 0; i < 40; ++i) expected = Join({expected, Tcp(i, 1, ReadAnswerPdu(i, 1))});
  EXPECT_EQ(link.sent, expected);
  EXPECT_EQ(link.pauses, 1);
  EXPECT_EQ(link.resumes, 1);
}

TEST_F(ClientSessionTest, AClosedSessionLeavesNothingQueued) {
  FakeLink link;
  ClientSession& session = Open(ModbusMode::kTcp, link);
  for (std::uint16_t i = 0; i < 5; ++i) session.Received(Tcp(i, 1, ReadPdu(i, 1)), bench.now);
  EXPECT_GT(bench.line.QueuedBytes(), 0u);
  sessions.erase(session.Id());
  EXPECT_EQ(bench.line.QueuedBytes(), 0u);
  bench.on_answer = nullptr;
  Run(Ms(100));
  EXPECT_EQ(bench.line.Counters().line.orphaned, 1u);
}

}  // namespace
}  // namespace ostrel::modbus::test
