// The real ostrel process: start, logs, stop and status reports.
#include "loopback.h"
#include "ostrel_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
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
  EXPECT_EQ(ostrel.ActivityLogMessages(),
            Messages{"Таблица не прочитана, сервис не запущен: Is a directory: " + (dir / "cnf_port.cfg").string()});
}

// What may lie in the table's place fails the start at once, never waiting
// for a writer or reading without end, and says so beside the table too.
struct UnreadableStartCase {
  const char* name;
  void (*make)(const std::filesystem::path&);
  const char* reason;
};
void PrintTo(const UnreadableStartCase& c, std::ostream* os) { *os << c.name; }

class UnreadableStartTest : public ::testing::TestWithParam<UnreadableStartCase> {};

TEST_P(UnreadableStartTest, FailsAtOnceAndSaysWhyInTheActivityLog) {
  TempDir dir;
  OstrelProcess ostrel(dir, std::nullopt);
  GetParam().make(dir / "cnf_port.cfg");
  ostrel.Start();
  const auto status = ostrel.WaitForExit(5s);
  if (!status) {
    // A start that waits on a FIFO gets its end of file from a writer.
    ::close(::open((dir / "cnf_port.cfg").c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "the start waited";
  }
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 78);
  EXPECT_EQ(ostrel.ActivityLogMessages(), Messages{std::string("Таблица не прочитана, сервис не запущен: ") +
                                                   GetParam().reason + ": " + (dir / "cnf_port.cfg").string()});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableStartTest,
    ::testing::Values(
        UnreadableStartCase{"Fifo", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
                            "not a regular file"},
        UnreadableStartCase{"LinkToAnEndlessDevice",
                            [](const auto& f) { std::filesystem::create_symlink("/dev/zero", f); },
                            "not a regular file"},
        UnreadableStartCase{"OverTheLimit",
                            [](const auto& f) { WriteFile(f, std::string((16u << 20) + 1, '\n')); },
                            "larger than 16 MiB, the most a table may hold"}),
    [](const auto& info) { return info.param.name; });

// Started by hand, the service tells its terminal what both its logs get,
// where it looked for a table it did not find, and its stop; under systemd,
// whose journal takes standard error, it does not.
struct ForegroundCase {
  const char* name;
  bool under_systemd;
  bool table;
};
void PrintTo(const ForegroundCase& c, std::ostream* os) { *os << c.name; }

class ForegroundTest : public ::testing::TestWithParam<ForegroundCase> {};

TEST_P(ForegroundTest, TellsTheTerminalWhatTheLogsHold) {
  const ForegroundCase& c = GetParam();
  TempDir dir;
  const std::uint16_t port = FreePort();
  OstrelProcess ostrel(dir, c.table ? std::optional<std::string>(std::to_string(port) + ";0;1;/dev/ostrel-no-such-tty;\r\n")
                                    : std::nullopt);
  std::map<std::string, std::string> env;
  if (c.under_systemd) env["INVOCATION_ID"] = "0123456789abcdef0123456789abcdef";
  ostrel.Start({}, env);
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  const std::string reset = ": Asynchronous socket error " + std::to_string(ECONNRESET) + " . Class Name = ESocketError\n";
  if (c.table) {
    // A client that resets its connection makes a line of the exception log.
    TcpClient client(port);
    WaitUntilAccepted(port);
    client.Reset();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (ostrel.ExceptionLog().find("ESocketError") == std::string::npos && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(ostrel.ExceptionLog().find("ESocketError"), std::string::npos);
  }
  EXPECT_EQ(ostrel.Stop(), 0);
  const std::string err = ostrel.Stderr();
  const std::vector<std::string> told =
      c.table ? std::vector<std::string>{"Cтарт сервиса\n", "Произошла ошибка при открытии СОМ-порта/dev/ostrel-no-such-tty\n",
                                         "ServiceExecute\n", reset, "Сервис остановлен\n"}
              : std::vector<std::string>{"Таблица соединений не найдена: " + (dir / "cnf_port.cfg").string() +
                                             ", сервис работает без записей\n",
                                         "ServiceExecute\n", "Сервис остановлен\n"};
  std::size_t at = 0;
  for (const std::string& line : told) {
    const auto found = err.find(line, at);
    if (c.under_systemd) {
      EXPECT_EQ(found, std::string::npos) << line << err;
    } else {
      ASSERT_NE(found, std::string::npos) << "not told, or not in order: " << line << err;
      at = found + line.size();
    }
  }
  // The files keep what they always kept.
  EXPECT_EQ(ostrel.ActivityLogMessages().back(), "ServiceExecute");
}

INSTANTIATE_TEST_SUITE_P(Cases, ForegroundTest,
                         ::testing::Values(ForegroundCase{"ByHand", false, true},
                                           ForegroundCase{"ByHandWithoutATable", false, false},
                                           ForegroundCase{"UnderSystemd", true, true}),
                         [](const auto& info) { return info.param.name; });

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
