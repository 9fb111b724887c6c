// The real ostrel process: start, logs, stop and status reports.
#include "loopback.h"
#include "ostrel_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace ostrel::test {
namespace {

using Messages = std::vector<std::string>;

TEST(ServiceLifecycle, WithoutTableOnlyTheLoopIsLoggedAndTheWorkingDirectoryIsIgnored) {
  TempDir dir, elsewhere;
  WriteFile(elsewhere / "cnf_port.cfg", "4711;0;2;4712;decoy;\r\n");
  OstrelProcess ostrel(dir, std::nullopt);
  ostrel.Start({}, {}, elsewhere.Path());
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  EXPECT_EQ(ostrel.Stop(), 0);
  EXPECT_EQ(ostrel.ActivityLogMessages(), Messages{"ServiceExecute"});
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "log_service.txt"));
  EXPECT_NE(ostrel.Stderr().find("Cтарт сервиса \"Мерталь\""), std::string::npos) << ostrel.Stderr();
}

TEST(ServiceLifecycle, WithTableTheStartComesFirst) {
  TempDir dir;
  OstrelProcess ostrel(dir, "");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  EXPECT_EQ(ostrel.Stop(), 0);
  EXPECT_EQ(ostrel.ActivityLogMessages(), (Messages{"Cтарт сервиса", "ServiceExecute"}));
}

TEST(ServiceLifecycle, LogLinesAppendAcrossStartsWithCrLf) {
  TempDir dir;
  OstrelProcess ostrel(dir, "");
  for (int run = 0; run < 2; ++run) {
    ostrel.Start();
    ASSERT_TRUE(ostrel.WaitForLogLine("ServiceExecute", run + 1));
    EXPECT_EQ(ostrel.Stop(), 0);
  }
  EXPECT_EQ(ostrel.ActivityLogMessages(),
            (Messages{"Cтарт сервиса", "ServiceExecute", "Cтарт сервиса", "ServiceExecute"}));
  const std::string log = ostrel.ActivityLog();
  size_t crlf = 0;
  for (size_t i = 0; (i = log.find("\r\n", i)) != std::string::npos; i += 2) ++crlf;
  EXPECT_EQ(crlf, 4u);
}

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, StopsWithinASecondWithExitCodeZero) {
  TempDir dir;
  OstrelProcess ostrel(dir, std::nullopt);
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  ostrel.Signal(GetParam());
  const auto status = ostrel.WaitForExit(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second after the signal";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

TEST(ServiceLifecycle, SigpipeDoesNotEndTheProcess) {
  TempDir dir;
  OstrelProcess ostrel(dir, std::nullopt);
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  ostrel.Signal(SIGPIPE);
  EXPECT_FALSE(ostrel.WaitForExit(200ms).has_value());
  EXPECT_EQ(ostrel.Stop(), 0);
}

// Restarting cannot cure it: the exit code is the one the unit's
// RestartPreventExitStatus= names, so systemd does not retry.
TEST(ServiceLifecycle, UnreadableTableFailsTheStartWithTheConfigurationExitCode) {
  TempDir dir;
  OstrelProcess ostrel(dir, std::nullopt);
  std::filesystem::create_directory(dir / "cnf_port.cfg");
  ostrel.Start();
  const auto status = ostrel.WaitForExit(5s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 78);
  EXPECT_NE(ostrel.Stderr().find("Service failed on start: "), std::string::npos) << ostrel.Stderr();
  EXPECT_EQ(ostrel.ActivityLogMessages(), Messages{});
}

class NotifySocket {
 public:
  explicit NotifySocket(std::string address) : address_(std::move(address)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, address_.data(), address_.size());
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) throw std::runtime_error("bind notify socket");
  }
  ~NotifySocket() { ::close(fd_); }

  // Datagrams until one contains text, or the timeout.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) continue;
      received_.emplace_back(buf, static_cast<size_t>(n));
      if (received_.back().find(text) != std::string::npos) return true;
    }
    return false;
  }

  const std::vector<std::string>& Received() const { return received_; }

 private:
  std::string address_;
  int fd_ = -1;
  std::vector<std::string> received_;
};

class NotifyTest : public ::testing::TestWithParam<bool> {};

TEST_P(NotifyTest, ReadyThenStatusWithWatchdogThenStopping) {
  TempDir dir;
  const std::string address =
      GetParam() ? "@ostrel-test-" + std::to_string(::getpid()) : (dir / "notify").string();
  NotifySocket notify(address);
  OstrelProcess ostrel(dir, std::nullopt);
  ostrel.Start({}, {{"NOTIFY_SOCKET", address}});
  ASSERT_TRUE(notify.WaitFor("READY=1", 5s));
  ASSERT_TRUE(notify.WaitFor("WATCHDOG=1", 5s));
  EXPECT_NE(notify.Received().back().find("STATUS="), std::string::npos);
  ostrel.Signal(SIGTERM);
  EXPECT_TRUE(notify.WaitFor("STOPPING=1", 5s));
  ASSERT_TRUE(ostrel.WaitForExit(5s).has_value());
  // READY comes before anything else.
  EXPECT_NE(notify.Received().front().find("READY=1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Addresses, NotifyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Abstract" : "Path"; });

// `systemctl status` shows the STATUS= line: one summary of what runs.
TEST(NotifySummary, SaysWhatListensHowManyClientsAndWhichSerialPortsAreOpen) {
  TempDir dir;
  const std::string address = (dir / "notify").string();
  NotifySocket notify(address);
  PtyDevice device;
  const std::uint16_t serial_port = FreePort(), missing_port = FreePort(), failing_port = FreePort(),
                      taken_port = FreePort();
  PortBlocker blocker(taken_port);
  // A device not there yet is waited for; a file that is no terminal fails.
  const auto plain_file = dir / "not-a-terminal";
  WriteFile(plain_file, "");
  OstrelProcess ostrel(dir, std::to_string(serial_port) + ";0;1;" + device.SlavePath() + ";\r\n" +
                                std::to_string(missing_port) + ";0;1;/dev/ostrel-no-such-tty;\r\n" +
                                std::to_string(failing_port) + ";0;1;" + plain_file.string() + ";\r\n" +
                                std::to_string(taken_port) + ";0;0;0;\r\n");
  ostrel.Start({}, {{"NOTIFY_SOCKET", address}});
  ASSERT_TRUE(notify.WaitFor("READY=1", 5s));
  TcpClient client(serial_port);
  EXPECT_TRUE(notify.WaitFor("STATUS=3 of 4 ports listening, 1 clients, serial: 1 open, 1 lost, 1 failed\n", 5s))
      << notify.Received().back();
  device.Close();
  EXPECT_TRUE(notify.WaitFor("STATUS=3 of 4 ports listening, 1 clients, serial: 0 open, 2 lost, 1 failed\n", 5s))
      << notify.Received().back();
  EXPECT_EQ(ostrel.Stop(), 0);
}

TEST(ServiceInstall, FailsWithTheSystemsReasonWhereSystemdIsAbsent) {
  if (std::filesystem::is_directory("/run/systemd/system")) GTEST_SKIP() << "systemd runs here";
  TempDir dir;
  OstrelProcess ostrel(dir, std::nullopt);
  for (const char* sw : {"/install", "-INSTALL", "/Install"}) {
    EXPECT_NE(ostrel.RunToCompletion({sw, "/silent"}), 0) << sw;
    EXPECT_EQ(ostrel.Stderr(),
              "Service \"Орвилан (Quendrix)\" failed to install with error: \"systemd is not running on this "
              "system\"\n");
    EXPECT_EQ(ostrel.Stdout(), "");
  }
  EXPECT_NE(ostrel.RunToCompletion({"-uninstall"}), 0);
  EXPECT_NE(ostrel.Stderr().find("failed to uninstall with error: "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "log_service.txt"));
}

}  // namespace
}  // namespace ostrel::test
