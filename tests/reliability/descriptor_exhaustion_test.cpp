// The service runs out of descriptors: more clients come than it may open.
#include "process_probe.h"
#include "running_service.h"
#include "service_paths.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace ostrel::test {
namespace {

class DescriptorExhaustionTest : public RunningService {};

const std::string kAcceptFailed = "Не удаётся принять соединение на порту ";

TEST_F(DescriptorExhaustionTest, ExistingClientsKeepRelayingNoSpinAndAcceptingResumesWhenClientsLeave) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers check some virtual calls through a pipe of their own; with
  // no descriptor left they report a sound call as broken and end the process.
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  const auto [busy_in, busy_out, crowd_in, crowd_out] = FreePorts<4>();
  Start(P(busy_in) + ";0;2;" + P(busy_out) + ";busy;\r\n" + P(crowd_in) + ";0;2;" + P(crowd_out) + ";crowd;\r\n");
  auto device = Connect(busy_in);
  auto server = Connect(busy_out);
  auto observer = Connect(crowd_out);

  // Room for exactly two more connections.
  constexpr int kRoom = 2;
  LimitOpenFilesToRoomFor(Pid(), kRoom);

  // Two fit; the listen backlog holds the next six, whose handshakes the
  // system completes without the service.
  constexpr int kCrowd = kRoom + 6;
  std::vector<std::optional<TcpClient>> crowd(kCrowd);
  for (int i = 0; i < kCrowd; ++i) {
    crowd[static_cast<std::size_t>(i)].emplace(crowd_in);
    crowd[static_cast<std::size_t>(i)]->Send(std::string(1, static_cast<char>('A' + i)));
  }
  // Only the clients the service took are heard.
  std::string heard = observer.Receive(kRoom, 10s);
  EXPECT_EQ(heard.size(), static_cast<std::size_t>(kRoom));
  EXPECT_EQ(observer.ReceiveFor(500ms), "");
  EXPECT_TRUE(ostrel_->WaitForLogLine(kAcceptFailed + P(crowd_in)));

  {
    auto streams = StreamBothWays(device, server, 21);
    EXPECT_TRUE(streams.forth->WaitForMore(1 << 20, 30s));
    EXPECT_TRUE(streams.back->WaitForMore(1 << 20, 30s));
    for (const auto& r : {streams.forth->Finish(), streams.back->Finish()}) {
      EXPECT_TRUE(r.exact);
      EXPECT_EQ(r.received, r.sent);
    }
  }

  // Waiting for a free descriptor costs next to nothing: a spinning loop
  // would use the whole two seconds.
  const auto cpu_before = CpuTime(Pid());
  std::this_thread::sleep_for(2s);
  EXPECT_LT(CpuTime(Pid()) - cpu_before, 600ms);

  // The two that were taken leave; two waiting ones take their place.
  for (const char c : heard) crowd[static_cast<std::size_t>(c - 'A')].reset();
  std::string next = observer.Receive(kRoom, 10s);
  EXPECT_EQ(next.size(), static_cast<std::size_t>(kRoom));
  heard += next;
  std::set<char> distinct(heard.begin(), heard.end());
  EXPECT_EQ(distinct.size(), heard.size());

  // Everyone leaves; the rest of the backlog is served, then new clients.
  crowd.clear();
  EXPECT_EQ(observer.Receive(kCrowd - 2 * kRoom, 10s).size(), static_cast<std::size_t>(kCrowd - 2 * kRoom));
  auto late = Connect(crowd_in);
  late.Send("after the crowd");
  EXPECT_EQ(observer.Receive(15, 10s), "after the crowd");
}

TEST_F(DescriptorExhaustionTest, TableBeyondTheInheritedSoftLimitStillOpensEveryListener) {
  // A service unit's usual soft limit is 1024 while a full table with a few
  // clients per entry needs more; here the same, scaled down.
  constexpr int kInheritedSoftLimit = 64;
  constexpr int kEntries = 100;
  const auto ports = DistinctFreePorts(2 * kEntries);
  std::string table;
  for (int i = 0; i < kEntries; ++i) table += P(ports[2 * i]) + ";0;2;" + P(ports[2 * i + 1]) + ";;\r\n";
  {
    const InheritedOpenFileLimit limit(kInheritedSoftLimit);
    if (limit.Hard() < 4 * kEntries) GTEST_SKIP() << "hard open-file limit " << limit.Hard() << " is too low";
    Start(table);
  }
  EXPECT_EQ(ostrel_->CountLogLines("Произошла ошибка"), 0) << ostrel_->ActivityLog();
  for (int i = 0; i < kEntries; i += kEntries / 4) {
    std::vector<TcpClient> servers;
    for (int c = 0; c < 4; ++c) servers.push_back(Connect(ports[2 * i + 1]));
    auto device = Connect(ports[2 * i]);
    device.Send("entry " + P(i));
    for (auto& server : servers) EXPECT_EQ(server.Receive(("entry " + P(i)).size()), "entry " + P(i));
  }
}

// Starts the service with the given table under a hard open-file limit and
// exits with 0 when every listener that found no descriptor was logged once,
// the main loop was logged, and every accept failure named a table port;
// otherwise prints what was wrong and exits with 1. Runs in a child of the
// test: raising a hard limit again takes a privilege the test may not have.
[[noreturn]] void StartUnderHardLimitAndCheckTheLog(const std::vector<std::uint16_t>& ports, const std::string& table,
                                                    int hard_limit) {
  const rlimit limit{static_cast<rlim_t>(hard_limit), static_cast<rlim_t>(hard_limit)};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
  std::string problems;
  {
    TempDir dir;
    OstrelProcess ostrel(dir, table);
    ostrel.Start();
    if (!ostrel.WaitUntilRunning()) problems += "no ServiceExecute line\n";
    const auto messages = ostrel.ActivityLogMessages();
    int failed = 0;
    for (const auto port : ports) {
      if (!PortIsBindable(port)) continue;
      ++failed;
      const auto lines =
          std::count(messages.begin(), messages.end(), "Произошла ошибка при открытии сокета порт " + P(port));
      if (lines != 1) problems += "port " + P(port) + " failed with " + std::to_string(lines) + " lines\n";
    }
    if (failed == 0) problems += "every listener opened\n";
    for (const auto& message : messages) {
      if (!message.starts_with(kAcceptFailed)) continue;
      const std::string port = message.substr(kAcceptFailed.size(), message.find(':') - kAcceptFailed.size());
      if (std::find(ports.begin(), ports.end(), std::stoi(port)) == ports.end()) problems += message + "\n";
    }
    if (!problems.empty()) std::fputs((problems + "log:\n" + ostrel.ActivityLog()).c_str(), stderr);
    ostrel.Stop();
  }
  std::_Exit(problems.empty() ? 0 : 1);
}

TEST_F(DescriptorExhaustionTest, ListenersThatFindNoDescriptorAtStartAreEachLogged) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  // 200 listeners, 64 descriptors.
  constexpr int kHardLimit = 64;
  constexpr int kEntries = 100;
  const auto ports = DistinctFreePorts(2 * kEntries);
  std::string table;
  for (int i = 0; i < kEntries; ++i) table += P(ports[2 * i]) + ";0;2;" + P(ports[2 * i + 1]) + ";;\r\n";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartUnderHardLimitAndCheckTheLog(ports, table, kHardLimit), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ostrel::test
