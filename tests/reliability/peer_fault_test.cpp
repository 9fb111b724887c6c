// Peers that end their side, reset, or vanish without a word in the middle
// of a stream.
#include "process_probe.h"
#include "running_service.h"
#include "service_paths.h"

#include "io/send_limits.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <ostream>
#include <thread>

namespace ostrel::test {
namespace {

constexpr std::uint32_t kSeed = 41;

// Waits until the service has read every byte that client sent to port.
bool ServiceHasReadAll(const TcpClient& client, std::uint16_t port, std::chrono::milliseconds timeout) {
  const std::uint16_t client_port = LocalPortOf(client.Fd());
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    const auto sent = QueuesOf(client_port, port);
    const auto taken = QueuesOf(port, client_port);
    if (sent && taken && sent->unacknowledged == 0 && taken->unread == 0) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Bytes that the system holds between the service and client: sent by the
// service and not yet acknowledged, or received and not yet read.
std::size_t BytesOnTheWay(const TcpClient& client, std::uint16_t port) {
  const std::uint16_t client_port = LocalPortOf(client.Fd());
  const auto sending = QueuesOf(port, client_port);
  const auto receiving = QueuesOf(client_port, port);
  if (!sending || !receiving) return 0;
  return static_cast<std::size_t>(sending->unacknowledged + receiving->unread);
}

// Whether bytes are the first bytes of what a SteadyStream with seed sends.
bool IsStreamPrefix(const std::string& bytes, std::uint32_t seed) {
  const std::string pattern = PatternBytes(1 << 20, seed);
  for (std::size_t i = 0; i < bytes.size(); i += pattern.size()) {
    const std::size_t n = std::min(pattern.size(), bytes.size() - i);
    if (bytes.compare(i, n, pattern, 0, n) != 0) return false;
  }
  return true;
}

struct HalfCloseCase {
  const char* name;
  bool device_side_ends;
};
void PrintTo(const HalfCloseCase& c, std::ostream* os) { *os << c.name; }

class HalfCloseTest : public RunningService, public ::testing::WithParamInterface<HalfCloseCase> {};

TEST_P(HalfCloseTest, PeerThatEndsItsSideGetsWhatWasQueuedForItThenIsClosed) {
  const auto [device_port, server_port] = FreePorts<2>();
  Start(P(device_port) + ";0;2;" + P(server_port) + ";;\r\n");
  const auto quitter_port = GetParam().device_side_ends ? device_port : server_port;
  const auto other_port = GetParam().device_side_ends ? server_port : device_port;
  auto other = Connect(other_port);
  const int baseline = OpenDescriptors(Pid());
  auto quitter = Connect(quitter_port);
  // A small window, so that what comes for the quitter piles up.
  quitter.SetReceiveBuffer(64 * 1024);

  // The other side sends until the service has taken everything and holds
  // part of it in its own queue, beyond what the system buffers on the way.
  // Steps well below the high-water mark, which would pause the other side.
  constexpr std::size_t kStep = 128 * 1024;
  const std::string stream = PatternBytes(8 << 20, 1);
  std::size_t sent = 0;
  std::size_t held_by_service = 0;
  while (held_by_service == 0 && sent < stream.size()) {
    other.Send(stream.substr(sent, kStep));
    sent += kStep;
    ASSERT_TRUE(ServiceHasReadAll(other, other_port, 10s));
    // Longer than a delayed acknowledgement, which would count bytes twice.
    std::this_thread::sleep_for(100ms);
    const std::size_t on_the_way = BytesOnTheWay(quitter, quitter_port);
    held_by_service = sent > on_the_way ? sent - on_the_way : 0;
  }
  ASSERT_GT(held_by_service, 0u);
  const std::string to_quitter = stream.substr(0, sent);
  const std::string from_quitter = PatternBytes(100 * 1024, 2);
  quitter.Send(from_quitter);
  quitter.ShutdownWrite();

  EXPECT_TRUE(other.Receive(from_quitter.size(), 10s) == from_quitter);
  EXPECT_TRUE(quitter.Receive(to_quitter.size(), 30s) == to_quitter);
  EXPECT_TRUE(quitter.WaitForClose(10s));
  EXPECT_EQ(WaitForDescriptors(Pid(), baseline, 10s), baseline);

  auto next = Connect(quitter_port);
  other.Send("next one");
  EXPECT_EQ(next.Receive(8), "next one");
}

// A request, then shutdown(SHUT_WR) at once, as "nc -N" does: the answer that
// comes afterwards still reaches the client, and the service closes it once
// it has been idle for the linger time.
TEST_P(HalfCloseTest, PeerThatEndsItsSideAfterItsRequestGetsTheAnswerThenIsClosedWhenIdle) {
  const auto [device_port, server_port] = FreePorts<2>();
  Start(P(device_port) + ";0;2;" + P(server_port) + ";;\r\n");
  const auto quitter_port = GetParam().device_side_ends ? device_port : server_port;
  const auto other_port = GetParam().device_side_ends ? server_port : device_port;
  auto other = Connect(other_port);
  const int baseline = OpenDescriptors(Pid());
  auto quitter = Connect(quitter_port);

  quitter.Send("request");
  quitter.ShutdownWrite();
  ASSERT_EQ(other.Receive(7), "request");
  // The device takes its time; the service has long seen the end by then.
  std::this_thread::sleep_for(300ms);
  other.Send("answer");
  EXPECT_EQ(quitter.Receive(6), "answer");
  const auto answered = std::chrono::steady_clock::now();
  EXPECT_TRUE(quitter.WaitForClose(io::send_limits::kHalfClosedLinger + 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - answered, io::send_limits::kHalfClosedLinger - 100ms);
  EXPECT_EQ(WaitForDescriptors(Pid(), baseline, 10s), baseline);
  EXPECT_EQ(ostrel_->ExceptionLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Sides, HalfCloseTest,
                         ::testing::Values(HalfCloseCase{"DeviceSide", true}, HalfCloseCase{"ServerSide", false}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Leave { kReset, kHalfClose, kVanish };

struct LeaveCase {
  const char* name;
  Leave leave;
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class PeerLeavesMidStreamTest : public RunningService, public ::testing::WithParamInterface<LeaveCase> {};

// The socket closes without a FIN or a reset, as if its host had gone: a
// socket in repair mode closes silently. Taking the socket into repair mode
// needs CAP_NET_ADMIN.
bool VanishSilently(TcpClient& client) {
  const int on = 1;
  if (::setsockopt(client.Fd(), IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0) return false;
  client.Reset();
  return true;
}

TEST_P(PeerLeavesMidStreamTest, OthersGetEveryByteAndTheConnectionIsReleased) {
  const auto [device_port, server_port] = FreePorts<2>();
  Start(P(device_port) + ";0;2;" + P(server_port) + ";;\r\n");
  auto device = Connect(device_port);
  auto keeper = Connect(server_port);
  auto leaver = Connect(server_port);
  const int baseline = OpenDescriptors(Pid());

  SteadyStream stream(SendingTo(device), ReceivingFrom(keeper), kSeed);
  ASSERT_TRUE(stream.WaitForMore(64 * 1024, 10s));
  std::string leaver_got = leaver.ReceiveFor(300ms);
  EXPECT_FALSE(leaver_got.empty());
  switch (GetParam().leave) {
    case Leave::kReset:
      leaver.Reset();
      break;
    case Leave::kHalfClose: {
      leaver.ShutdownWrite();
      // Ending its side ends nothing else: the stream goes on reaching it,
      // nothing skipped, until it stops reading and the send policy drops it.
      const std::string more = leaver.ReceiveFor(1s);
      EXPECT_FALSE(more.empty());
      leaver_got += more;
      break;
    }
    case Leave::kVanish:
      if (!VanishSilently(leaver)) GTEST_SKIP() << "no CAP_NET_ADMIN for a silent close";
      break;
  }
  EXPECT_TRUE(IsStreamPrefix(leaver_got, kSeed));

  EXPECT_TRUE(stream.WaitForMore(1 << 20, 30s));
  const auto result = stream.Finish();
  EXPECT_TRUE(result.exact);
  EXPECT_EQ(result.received, result.sent);
  EXPECT_EQ(WaitForDescriptors(Pid(), baseline - 1, 30s), baseline - 1);

  auto next = Connect(server_port);
  device.Send("next one");
  EXPECT_EQ(next.Receive(8), "next one");
  EXPECT_EQ(keeper.Receive(8), "next one");
}

INSTANTIATE_TEST_SUITE_P(Ways, PeerLeavesMidStreamTest,
                         ::testing::Values(LeaveCase{"Reset", Leave::kReset}, LeaveCase{"HalfClose", Leave::kHalfClose},
                                           LeaveCase{"VanishWithoutFin", Leave::kVanish}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::test
