// Readers that are slow or stuck: who waits for whom, who is dropped, and
// that nothing a serial port is given is thrown away.
#include "process_probe.h"
#include "running_service.h"
#include "side_thread.h"
#include "service_paths.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace ostrel::test {
namespace {

const std::string kDropped = " не принимает данные, соединение закрыто";

// Bytes the system holds between the service and client: sent by the
// service and not yet acknowledged, or received and not yet read.
std::size_t BytesOnTheWay(const TcpClient& client, std::uint16_t port) {
  const std::uint16_t client_port = LocalPortOf(client.Fd());
  const auto sending = QueuesOf(port, client_port);
  const auto receiving = QueuesOf(client_port, port);
  if (!sending || !receiving) return 0;
  return static_cast<std::size_t>(sending->unacknowledged + receiving->unread);
}

class SendPolicyTest : public RunningService {};

TEST_F(SendPolicyTest, StuckSiblingFallsBehindWhileTheReaderGetsEverythingThenIsDropped) {
  const auto [device_port, server_port] = FreePorts<2>();
  Start(P(device_port) + ";0;2;" + P(server_port) + ";;\r\n");
  auto device = Connect(device_port);
  auto reader = Connect(server_port);
  auto stuck = Connect(server_port);
  stuck.SetReceiveBuffer(64 * 1024);

  // The reader receives every step before the next is sent, while the
  // service queues for the stuck one what its system buffers cannot hold:
  // more than the high-water mark that pauses a source with a single target.
  constexpr std::size_t kStep = 128 * 1024;
  constexpr std::size_t kFallenBehind = 512 * 1024;
  const std::string stream = PatternBytes(32 << 20, 9);
  std::size_t sent = 0;
  std::size_t held_for_stuck = 0;
  while (held_for_stuck < kFallenBehind && sent + kStep <= 8u << 20) {
    device.Send(stream.substr(sent, kStep));
    ASSERT_TRUE(reader.Receive(kStep, 10s) == stream.substr(sent, kStep)) << "after " << sent;
    sent += kStep;
    // Longer than a delayed acknowledgement, which would count bytes twice.
    std::this_thread::sleep_for(100ms);
    const std::size_t on_the_way = BytesOnTheWay(stuck, server_port);
    held_for_stuck = sent > on_the_way ? sent - on_the_way : 0;
  }
  EXPECT_GE(held_for_stuck, kFallenBehind);
  EXPECT_EQ(ostrel_->CountLogLines(kDropped), 0);

  // Once it is a queue cap behind, the stuck one is dropped; the reader
  // never misses a byte.
  SideThread sender(device.Fd(), [&](std::stop_token) { device.Send(stream.substr(sent)); });
  const std::string rest = reader.Receive(stream.size() - sent, 60s);
  EXPECT_EQ(sender.Join(), "");
  EXPECT_TRUE(rest == stream.substr(sent)) << "received " << rest.size() << " of " << stream.size() - sent;
  EXPECT_TRUE(ostrel_->WaitForLogLine(" порта " + P(server_port) + kDropped));
  EXPECT_TRUE(stuck.WaitForClose(10s));
}

TEST_F(SendPolicyTest, SlowButLiveReaderIsNeverDropped) {
  const auto [device_port, server_port] = FreePorts<2>();
  Start(P(device_port) + ";0;2;" + P(server_port) + ";;\r\n");
  auto device = Connect(device_port);
  auto reader = Connect(server_port);
  // A reader whose own buffer does not grow: the service's view of what it
  // took lags its reading by at most that buffer.
  reader.SetReceiveBuffer(128 * 1024);

  const std::string block = PatternBytes(1 << 20, 17);
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> sent{0};
  SideThread sender(device.Fd(), [&](std::stop_token cut) {
    while (!stop && !cut.stop_requested()) {
      device.Send(block);
      sent += block.size();
    }
  });
  std::size_t received = 0;
  bool exact = true;
  auto take = [&](std::size_t n) {
    const std::string part = reader.Receive(n, 10s);
    for (std::size_t i = 0; i < part.size() && exact;) {
      const std::size_t at = (received + i) % block.size();
      const std::size_t len = std::min(part.size() - i, block.size() - at);
      exact = part.compare(i, len, block, at, len) == 0;
      i += len;
    }
    received += part.size();
    return part.size() == n;
  };

  // At full speed first, so that the service's send buffer for the reader
  // grows to several megabytes.
  bool flowing = true;
  while (flowing && received < (16u << 20)) flowing = take(256 * 1024);
  ASSERT_TRUE(flowing && exact) << "received " << received;

  // Then about 64 KiB a second for longer than the stall time: the reader
  // takes bytes all along and is never taken for stuck.
  constexpr int kSlowReads = 16 * 15;
  for (int i = 0; i < kSlowReads && flowing; ++i) {
    flowing = take(4096);
    std::this_thread::sleep_for(62ms);
  }
  EXPECT_TRUE(flowing) << "the reader was cut off after " << received << " bytes";
  EXPECT_EQ(ostrel_->CountLogLines(kDropped), 0);

  stop = true;
  while (flowing && received < sent) flowing = take(std::min<std::size_t>(256 * 1024, sent - received));
  EXPECT_EQ(sender.Join(), "");
  while (flowing && received < sent) flowing = take(sent - received);
  EXPECT_TRUE(exact);
  EXPECT_EQ(received, sent.load());
}

TEST_F(SendPolicyTest, SerialPortTakesEveryChunkOfManyWritersWithoutDroppingAByte) {
  PtyDevice device;
  const auto port = FreePort();
  Start(P(port) + ";0;1;" + device.SlavePath() + ";;\r\n");

  // Together the writers' first chunks alone pass what one port may queue
  // before it pauses them; each writer's bytes are its own letter.
  constexpr int kWriters = 24;
  constexpr std::size_t kEach = 256 * 1024;
  std::vector<TcpClient> writers;
  for (int i = 0; i < kWriters; ++i) writers.push_back(Connect(port));
  std::vector<std::unique_ptr<SideThread>> senders;
  for (int i = 0; i < kWriters; ++i) {
    auto& writer = writers[static_cast<std::size_t>(i)];
    senders.push_back(std::make_unique<SideThread>(
        writer.Fd(), [&writer, i](std::stop_token) { writer.Send(std::string(kEach, static_cast<char>('A' + i))); }));
  }
  // The device reads only once the service has had time to take a chunk
  // from every writer.
  std::this_thread::sleep_for(1s);
  const std::string got = device.Receive(kWriters * kEach, 60s);
  for (auto& s : senders) EXPECT_EQ(s->Join(), "");

  EXPECT_EQ(got.size(), kWriters * kEach);
  std::array<std::size_t, kWriters> per_writer{};
  for (const char c : got) {
    if (c >= 'A' && c < 'A' + kWriters) ++per_writer[static_cast<std::size_t>(c - 'A')];
  }
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(per_writer[static_cast<std::size_t>(i)], kEach) << "writer " << i;
}

}  // namespace
}  // namespace ostrel::test
