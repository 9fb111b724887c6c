// A virtual serial port (a pseudo-terminal whose other end stays open, as a
// virtual pair or a serial-over-network driver keeps it) is opened again by a
// service that runs without privileges, however its last run ended.
#include "running_service.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ostream>

namespace ostrel::test {
namespace {

// Root may open a terminal in exclusive mode anyway; the service's own user
// may not, so a root test runs it as nobody.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct Ending {
  const char* name;
  int signal;
};
void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class UnprivilegedSerialTest : public ::testing::TestWithParam<Ending> {};

TEST_P(UnprivilegedSerialTest, VirtualPortOpensAgainAtTheNextStart) {
  TempDir dir;
  PtyDevice device;
  const auto [port] = FreePorts<1>();
  OstrelProcess ostrel(dir, P(port) + ";0;1;" + device.SlavePath() + ";;\r\n");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.Path().c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chown(device.SlavePath().c_str(), kNobody, kNogroup), 0);
    ostrel.RunAs(kNobody, kNogroup);
  }
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ostrel.Start();
    ASSERT_TRUE(ostrel.WaitForLogLine("ServiceExecute", start)) << ostrel.Stderr();
    EXPECT_EQ(ostrel.CountLogLines("Произошла ошибка"), 0) << ostrel.ActivityLog();
    TcpClient client(port);
    WaitUntilAccepted(port);
    client.Send("ping");
    EXPECT_EQ(device.Receive(4), "ping");
    device.Send("pong");
    EXPECT_EQ(client.Receive(4), "pong");
    ostrel.Signal(GetParam().signal);
    const auto status = ostrel.WaitForExit(10s);
    ASSERT_TRUE(status.has_value());
    if (GetParam().signal == SIGTERM) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, UnprivilegedSerialTest,
                         ::testing::Values(Ending{"Stopped", SIGTERM}, Ending{"Killed", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::test
