// SIGTERM while every entry carries as much as it can both ways.
#include "running_service.h"
#include "service_paths.h"

#include <sys/wait.h>

#include <csignal>
#include <memory>
#include <vector>

namespace ostrel::test {
namespace {

class StopUnderLoadTest : public RunningService {};

TEST_F(StopUnderLoadTest, StopsWithinASecondReleasesEveryPortAndWritesNothingMore) {
  constexpr int kTcpEntries = 6, kSerialEntries = 3;
  const auto ports = DistinctFreePorts(2 * kTcpEntries + kSerialEntries);
  std::vector<std::unique_ptr<PtyDevice>> devices;
  std::string table;
  for (int i = 0; i < kTcpEntries; ++i) table += P(ports[2 * i]) + ";0;2;" + P(ports[2 * i + 1]) + ";;\r\n";
  for (int i = 0; i < kSerialEntries; ++i) {
    devices.push_back(std::make_unique<PtyDevice>());
    table += P(ports[2 * kTcpEntries + i]) + ";0;1;" + devices.back()->SlavePath() + ";;\r\n";
  }
  Start(table);

  std::vector<std::unique_ptr<TcpClient>> clients;
  std::vector<TwoWayStream> streams;
  for (int i = 0; i < kTcpEntries; ++i) {
    clients.push_back(std::make_unique<TcpClient>(Connect(ports[2 * i])));
    clients.push_back(std::make_unique<TcpClient>(Connect(ports[2 * i + 1])));
    streams.push_back(StreamBothWays(*clients[clients.size() - 2], *clients.back(), 100 + 2 * i,
                                     SteadyStream::Pace::kFlatOut));
  }
  for (int i = 0; i < kSerialEntries; ++i) {
    clients.push_back(std::make_unique<TcpClient>(Connect(ports[2 * kTcpEntries + i])));
    streams.push_back(StreamBothWays(*clients.back(), *devices[i], 200 + 2 * i, SteadyStream::Pace::kFlatOut));
  }
  for (auto& s : streams) {
    ASSERT_TRUE(s.forth->WaitForMore(16 * 1024, 10s));
    ASSERT_TRUE(s.back->WaitForMore(16 * 1024, 10s));
  }

  const std::string activity_before = ostrel_->ActivityLog(), exceptions_before = ostrel_->ExceptionLog();
  ostrel_->Signal(SIGTERM);
  const auto status = ostrel_->WaitForExit(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second after SIGTERM under load";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  // What arrived is what was sent, up to where the stop cut it off.
  for (auto& s : streams) {
    s.forth->StopSending();
    s.back->StopSending();
  }
  for (auto& s : streams) {
    for (const auto& r : {s.forth->Finish(50ms), s.back->Finish(50ms)}) {
      EXPECT_TRUE(r.exact);
      EXPECT_LE(r.received, r.sent);
    }
  }
  for (std::size_t i = 0; i < 2 * kTcpEntries; ++i) EXPECT_TRUE(clients[i]->WaitForClose(2s)) << i;
  for (const auto port : ports) EXPECT_TRUE(PortIsBindable(port)) << port;
  EXPECT_EQ(ostrel_->ActivityLog(), activity_before);
  EXPECT_EQ(ostrel_->ExceptionLog(), exceptions_before);
}

}  // namespace
}  // namespace ostrel::test
