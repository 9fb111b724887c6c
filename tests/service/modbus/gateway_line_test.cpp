#include "modbus/gateway_line.h"

#include "line_bench.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace ostrel::modbus::test {
namespace {

class FakeLink final : public ClientLink {
 public:
  void Send(std::span<const std::uint8_t> bytes) override { sent.insert(sent.end(), bytes.begin(), bytes.end()); }
  void PauseReading() override { ++pauses; }
  void ResumeReading() override { ++resumes; }
  void Close(CloseReason) override { closed = true; }

  Bytes sent;
  int pauses = 0;
  int resumes = 0;
  bool closed = false;
};

Bytes Tcp(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
  Bytes frame;
  AppendTcpFrame(frame, transaction, unit, pdu);
  return frame;
}

// A gateway line on a real io_context, its port a simulated slave 1 that
// answers reads 2 ms after each request; unit 9 never answers.
class GatewayLineTest : public ::testing::Test {
 protected:
  GatewayLineTest() { MakeLine(nullptr); }
  void MakeLine(io::SendBudget* budget) {
    GatewaySettings settings;
    settings.timing = {115200, 11};
    settings.timeout = std::chrono::milliseconds(50);
    line = std::make_unique<GatewayLine>(io, settings, [this](std::span<const std::uint8_t> frame) {
      ++frames_written;
      if (frame[0] != 1) return;
      const Bytes request(frame.begin(), frame.end());
      auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(2));
      timer->async_wait([this, timer, request](const std::error_code&) {
        line->LineBytes(Rtu(1, ReadAnswerPdu(static_cast<std::uint16_t>(request[2] << 8 | request[3]), request[5])));
      });
    }, budget);
  }
  // Runs the io_context until `done` holds, for at most five seconds.
  template <typename Done>
  bool RunUntil(Done done) {
    for (int i = 0; i < 500 && !done(); ++i) io.run_for(std::chrono::milliseconds(10));
    return done();
  }

  asio::io_context io;
  std::unique_ptr<GatewayLine> line;
  int frames_written = 0;
};

TEST_F(GatewayLineTest, AnswersATcpClientThroughTheSimulatedPort) {
  FakeLink link;
  ClientSession& session = line->Open(ModbusMode::kTcp, link);
  line->Received(session, Tcp(0x1234, 1, ReadPdu(20, 2)));
  ASSERT_TRUE(RunUntil([&] { return !link.sent.empty(); }));
  EXPECT_EQ(link.sent, Tcp(0x1234, 1, ReadAnswerPdu(20, 2)));
  line->Close(session);
}

// Nothing wakes the line but its own timer: the timeout and the next send.
TEST_F(GatewayLineTest, ItsTimerEndsASilentTransactionAndServesTheNext) {
  FakeLink link;
  ClientSession& session = line->Open(ModbusMode::kTcp, link);
  line->Received(session, Join({Tcp(1, 9, ReadPdu(0, 1)), Tcp(2, 1, ReadPdu(5, 1))}));
  const Bytes expected = Join({Tcp(1, 9, {0x83, 0x0B}), Tcp(2, 1, ReadAnswerPdu(5, 1))});
  ASSERT_TRUE(RunUntil([&] { return link.sent.size() >= expected.size(); }));
  EXPECT_EQ(link.sent, expected);
  EXPECT_EQ(line->Counters().units[9].timeouts, 1u);
  line->Close(session);
}

// Room on the line comes back inside the line's own call; the session is
// resumed after it, by posted work.
TEST_F(GatewayLineTest, AFloodIsServedWholeThroughPostedResumes) {
  FakeLink link;
  ClientSession& session = line->Open(ModbusMode::kTcp, link);
  Bytes flood;
  Bytes expected;
  for (std::uint16_t i = 0; i < 40; ++i) {
    flood = Join({flood, Tcp(i, 1, ReadPdu(i, 1))});
    expected = Join({expected, Tcp(i, 1, ReadAnswerPdu(i, 1))});
  }
  line->Received(session, flood);
  ASSERT_TRUE(RunUntil([&] { return link.sent.size() >= expected.size(); }));
  EXPECT_EQ(link.sent, expected);
  EXPECT_EQ(link.pauses, 1);
  EXPECT_EQ(link.resumes, 1);
  EXPECT_EQ(line->QueuedBytes(), 0u);
  line->Close(session);
}

// Waiting requests hold memory of the service's budget until they are
// served, or until their line goes.
TEST_F(GatewayLineTest, WaitingRequestsCountAgainstTheBudget) {
  io::SendBudget budget(1 << 20, 1 << 19);
  MakeLine(&budget);
  FakeLink link;
  ClientSession& session = line->Open(ModbusMode::kTcp, link);
  Bytes flood;
  for (std::uint16_t i = 0; i < 20; ++i) flood = Join({flood, Tcp(i, 1, ReadPdu(i, 1))});
  line->Received(session, flood);
  EXPECT_GT(line->QueuedBytes(), 0u);
  EXPECT_EQ(budget.Used(), line->QueuedBytes());
  ASSERT_TRUE(RunUntil([&] { return link.sent.size() >= 20 * 11; }));
  EXPECT_EQ(budget.Used(), 0u);

  line->Received(session, flood);
  EXPECT_GT(budget.Used(), 0u);
  line->Close(session);
  EXPECT_EQ(budget.Used(), 0u);
  line->Received(line->Open(ModbusMode::kTcp, link), flood);
  line.reset();
  EXPECT_EQ(budget.Used(), 0u);
}

TEST_F(GatewayLineTest, AClientClosedMidTransactionLeavesTheLineServingOthers) {
  FakeLink gone_link;
  FakeLink stays_link;
  ClientSession& gone = line->Open(ModbusMode::kRtu, gone_link);
  ClientSession& stays = line->Open(ModbusMode::kTcp, stays_link);
  line->Received(gone, Rtu(1, ReadPdu(0, 1)));
  line->Received(stays, Tcp(3, 1, ReadPdu(8, 1)));
  line->Close(gone);
  ASSERT_TRUE(RunUntil([&] { return !stays_link.sent.empty(); }));
  EXPECT_EQ(stays_link.sent, Tcp(3, 1, ReadAnswerPdu(8, 1)));
  EXPECT_TRUE(gone_link.sent.empty());
  EXPECT_EQ(line->Counters().line.orphaned, 1u);
  line->Close(stays);
}

}  // namespace
}  // namespace ostrel::modbus::test
