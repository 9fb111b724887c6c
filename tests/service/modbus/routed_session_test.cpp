#include "modbus/routed_session.h"

#include "line_bench.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace ostrel::modbus::test {
namespace {

using namespace std::chrono_literals;

class FakeLink final : public ClientLink {
 public:
  void Send(std::span<const std::uint8_t> bytes) override { sent.insert(sent.end(), bytes.begin(), bytes.end()); }
  void PauseReading() override { ++pauses; }
  void ResumeReading() override { ++resumes; }
  void Close(CloseReason) override { closed = true; }
  bool MayForward(std::uint16_t, std::uint8_t, std::span<const std::uint8_t> pdu, std::uint32_t group) override {
    groups.push_back(group);
    return pdu[0] != 0x06 || group != refuse_writes_of;
  }

  Bytes sent;
  std::vector<std::uint32_t> groups;
  std::uint32_t refuse_writes_of = 0;
  int pauses = 0;
  int resumes = 0;
  bool closed = false;
};

Bytes Tcp(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
  Bytes frame;
  AppendTcpFrame(frame, transaction, unit, pdu);
  return frame;
}

// Two gateway lines on a real io_context, each a simulated port whose
// slaves 1 and 2 answer reads: line 0 after 30 ms, line 1 after 2 ms.
// The port routes the master's 1-2 to line 0 and 101-102 to line 1's 1-2.
class RoutedSessionTest : public ::testing::Test {
 protected:
  RoutedSessionTest() {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      GatewaySettings settings;
      settings.timing = {115200, 11};
      settings.timeout = 200ms;
      const auto delay = i == 0 ? 30ms : 2ms;
      lines[i] = std::make_unique<GatewayLine>(io, settings, [this, i, delay](std::span<const std::uint8_t> frame) {
        written[i].emplace_back(frame.begin(), frame.end());
        if (frame[0] != 1 && frame[0] != 2) return;
        const Bytes request(frame.begin(), frame.end());
        auto timer = std::make_shared<asio::steady_timer>(io, delay);
        timer->async_wait([this, i, timer, request](const std::error_code&) {
          if (!lines[i]) return;
          lines[i]->LineBytes(
              Rtu(request[0], ReadAnswerPdu(static_cast<std::uint16_t>(request[2] << 8 | request[3]), request[5])));
        });
      });
    }
    routes.lines = {{RoutedGroup(1), lines[0].get(), false}, {RoutedGroup(2), lines[1].get(), false}};
    routes.units.Claim(0, {1, 2, 1});
    routes.units.Claim(1, {101, 102, 1});
  }
  template <typename Done>
  bool RunUntil(Done done) {
    for (int i = 0; i < 300 && !done(); ++i) io.run_for(10ms);
    return done();
  }

  asio::io_context io;
  std::array<std::unique_ptr<GatewayLine>, 2> lines;
  std::array<std::vector<Bytes>, 2> written;
  PortRoutes routes;
};

// Both requests are on their lines at once; the quicker line's answer comes
// back first, each under the master's transaction id and unit.
TEST_F(RoutedSessionTest, ATcpMastersAnswersComeBackAsTheirLinesGiveThem) {
  FakeLink link;
  RoutedSession session(ModbusMode::kTcp, link, routes);
  session.Received(Join({Tcp(0x0101, 2, ReadPdu(10, 2)), Tcp(0x0202, 102, ReadPdu(20, 2))}), Clock::now());
  ASSERT_EQ(written[0].size(), 1u);
  ASSERT_EQ(written[1].size(), 1u);
  EXPECT_EQ(written[1][0], Rtu(2, ReadPdu(20, 2)));
  const Bytes expected = Join({Tcp(0x0202, 102, ReadAnswerPdu(20, 2)), Tcp(0x0101, 2, ReadAnswerPdu(10, 2))});
  ASSERT_TRUE(RunUntil([&] { return link.sent.size() >= expected.size(); }));
  EXPECT_EQ(link.sent, expected);
  EXPECT_EQ(link.groups, (std::vector<std::uint32_t>{RoutedGroup(1), RoutedGroup(2)}));
}

// The RTU master's frame goes out with the line's id and its CRC, and comes
// back with the master's id and a CRC over it.
TEST_F(RoutedSessionTest, AnRtuAnswerIsRenumberedWithItsCrcComputedAgain) {
  FakeLink link;
  RoutedSession session(ModbusMode::kRtu, link, routes);
  session.Received(Rtu(101, ReadPdu(7, 1)), Clock::now());
  ASSERT_TRUE(RunUntil([&] { return !link.sent.empty(); }));
  EXPECT_EQ(written[1], std::vector<Bytes>{Rtu(1, ReadPdu(7, 1))});
  EXPECT_EQ(link.sent, Rtu(101, ReadAnswerPdu(7, 1)));
}

// A unit no range holds, and a write an entry's rules refuse, reach no line.
TEST_F(RoutedSessionTest, UnclaimedIdsAndRefusedWritesGetTheGatewaysOwnExceptions) {
  FakeLink link;
  link.refuse_writes_of = RoutedGroup(2);
  RoutedSession session(ModbusMode::kTcp, link, routes);
  session.Received(Join({Tcp(1, 3, ReadPdu(0, 1)), Tcp(2, 0, {0x06, 0, 1, 0, 1}), Tcp(3, 101, {0x06, 0, 1, 0, 1})}),
                   Clock::now());
  EXPECT_EQ(link.sent, Join({Tcp(1, 3, {0x83, 0x0A}), Tcp(2, 0, {0x86, 0x0A}), Tcp(3, 101, {0x86, 0x01})}));
  EXPECT_EQ(routes.unclaimed, 2u);
  EXPECT_TRUE(written[0].empty());
  EXPECT_TRUE(written[1].empty());
}

// A line that goes takes its request with it; the other lines serve on.
TEST_F(RoutedSessionTest, ALineThatGoesIsLeftAndTheOthersServeOn) {
  FakeLink link;
  RoutedSession session(ModbusMode::kTcp, link, routes);
  session.Received(Tcp(1, 1, ReadPdu(0, 1)), Clock::now());
  session.Leave(*lines[0]);
  routes.lines[0].line = nullptr;
  lines[0].reset();
  session.Received(Join({Tcp(2, 2, ReadPdu(0, 1)), Tcp(3, 101, ReadPdu(4, 1))}), Clock::now());
  const Bytes expected = Join({Tcp(2, 2, {0x83, 0x0A}), Tcp(3, 101, ReadAnswerPdu(4, 1))});
  ASSERT_TRUE(RunUntil([&] { return link.sent.size() >= expected.size(); }));
  EXPECT_EQ(link.sent, expected);
}

// A line whose queue for the master is full stops the master's reading,
// whichever line its next request is for, until that line has room.
TEST_F(RoutedSessionTest, AFullLinePausesTheMasterUntilItHasRoom) {
  FakeLink link;
  RoutedSession session(ModbusMode::kTcp, link, routes);
  Bytes flood;
  for (std::uint16_t t = 0; t < 40; ++t) {
    const Bytes one = Tcp(t, 1, ReadPdu(t, 1));
    flood.insert(flood.end(), one.begin(), one.end());
  }
  session.Received(flood, Clock::now());
  EXPECT_EQ(link.pauses, 1);
  ASSERT_TRUE(RunUntil([&] { return link.resumes == 1; }));
  ASSERT_TRUE(RunUntil([&] { return link.sent.size() == 40 * Tcp(0, 1, ReadAnswerPdu(0, 1)).size(); }));
}

}  // namespace
}  // namespace ostrel::modbus::test
