// The control channel of the real ostrel: where it lives, who may use it,
// and that a second instance never takes it from the first.
#include "control/protocol.h"
#include "entries/status_snapshot.h"
#include "fake_control_service.h"
#include "loopback.h"
#include "ostrel_process.h"
#include "control/control_client.h"

#include <gtest/gtest.h>

#include <csignal>
#include <grp.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {
namespace {

using platform::CallOutcome;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// A user who is neither root nor nobody, and owns nothing.
constexpr uid_t kStranger = 65533;

struct Caller {
  // Variables to set; an empty value unsets one.
  std::map<std::string, std::string> env;
  std::optional<uid_t> uid;
};

struct Outcome {
  CallOutcome outcome = CallOutcome::kFailed;
  control::Answer answer;
  std::string message;
};

// Asks the running service for its status from a child process, which takes
// the caller's environment and user, as `ostrel /status` would run.
Outcome CallFrom(const Caller& caller, const std::string& verb = "status") {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    for (const auto& [k, v] : caller.env) {
      if (v.empty()) {
        ::unsetenv(k.c_str());
      } else {
        ::setenv(k.c_str(), v.c_str(), 1);
      }
    }
    if (caller.uid && (::setgroups(0, nullptr) != 0 || ::setgid(*caller.uid) != 0 || ::setuid(*caller.uid) != 0)) {
      ::_exit(100);
    }
    const auto result = platform::CallService({verb}, std::chrono::seconds(5));
    std::string text = std::to_string(static_cast<int>(result.outcome)) + "\n" +
                       (result.outcome == CallOutcome::kAnswered ? control::EncodeAnswer(result.answer)
                                                                 : result.message + "\n");
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(pipe_fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::kill(pid, SIGKILL);  // a no-op unless the child hung
  ::waitpid(pid, &status, 0);
  Outcome out;
  const auto first = text.find('\n');
  if (first == std::string::npos) {
    out.message = "the caller gave nothing back: " + text;
    return out;
  }
  out.outcome = static_cast<CallOutcome>(std::stoi(text.substr(0, first)));
  std::string rest = text.substr(first + 1);
  if (!rest.empty() && rest.back() == '\n') rest.pop_back();
  if (out.outcome == CallOutcome::kAnswered) {
    out.answer = control::ParseAnswer(rest);
  } else {
    out.message = rest;
  }
  return out;
}

Caller SameAs(const OstrelProcess& ostrel) { return {{{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}}, {}}; }

std::string TablePathIn(const Outcome& o) {
  if (o.outcome != CallOutcome::kAnswered || !o.answer.Ok()) return "(no answer: " + o.message + ")";
  return o.answer.Result()["service"]["table"].get<std::string>();
}

// Asks until the status satisfies the condition, for at most 10 s.
template <typename Condition>
bool WaitForStatus(const OstrelProcess& ostrel, Condition condition) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  do {
    const Outcome o = CallFrom(SameAs(ostrel));
    if (o.outcome == CallOutcome::kAnswered && o.answer.Ok() && condition(o.answer.Result())) return true;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

const std::string kMissing = "Канал управления не открыт";

TEST(ControlChannel, AnswersWithTheServiceItIs) {
  TempDir dir;
  OstrelProcess ostrel(dir, "");
  const auto before = std::chrono::system_clock::now() - 2s;
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  const Outcome o = CallFrom(SameAs(ostrel));
  ASSERT_EQ(o.outcome, CallOutcome::kAnswered) << o.message;
  ASSERT_TRUE(o.answer.Ok()) << o.answer.Failure().message;
  const auto& service = o.answer.Result()["service"];
  EXPECT_EQ(service["table"], (dir.Path() / "cnf_port.cfg").string());
  EXPECT_TRUE(service["version"].is_string() && !service["version"].get<std::string>().empty());
  EXPECT_TRUE(service["table_loaded"].is_string());
  EXPECT_GE(service["started"].get<std::string>(), TimeText(before));
  EXPECT_LE(service["started"].get<std::string>(), TimeText(std::chrono::system_clock::now()));
  EXPECT_EQ(ostrel.CountLogLines(kMissing), 0) << ostrel.ActivityLog();

  const Outcome unknown = CallFrom(SameAs(ostrel), "dance");
  ASSERT_EQ(unknown.outcome, CallOutcome::kAnswered);
  ASSERT_FALSE(unknown.answer.Ok());
  EXPECT_EQ(unknown.answer.Failure().code, control::ErrorCode::kUnknownRequest);

  EXPECT_EQ(ostrel.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(ostrel.RuntimeFolder() / "ostrel.sock")));
  EXPECT_EQ(CallFrom(SameAs(ostrel)).outcome, CallOutcome::kNotRunning);
}

TEST(ControlChannel, WithoutATableItSaysNoneWasLoaded) {
  TempDir dir;
  OstrelProcess ostrel(dir, std::nullopt);
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  const Outcome o = CallFrom(SameAs(ostrel));
  ASSERT_EQ(o.outcome, CallOutcome::kAnswered) << o.message;
  EXPECT_TRUE(o.answer.Result()["service"]["table_loaded"].is_null());
}

TEST(ControlChannel, ASecondInstanceLeavesTheFirstOneItsChannel) {
  TempDir first_dir, second_dir;
  OstrelProcess first(first_dir, "");
  first.Start();
  ASSERT_TRUE(first.WaitUntilRunning());
  OstrelProcess second(second_dir, "");
  second.Start({}, {{"RUNTIME_DIRECTORY", first.RuntimeFolder().string()}});
  ASSERT_TRUE(second.WaitUntilRunning());
  EXPECT_EQ(second.CountLogLines(kMissing + ": another instance answers on " +
                                 (first.RuntimeFolder() / "ostrel.sock").string()),
            1)
      << second.ActivityLog();
  EXPECT_EQ(TablePathIn(CallFrom(SameAs(first))), (first_dir.Path() / "cnf_port.cfg").string());
  // The second one's stop leaves the first one's socket in place.
  EXPECT_EQ(second.Stop(), 0);
  EXPECT_EQ(TablePathIn(CallFrom(SameAs(first))), (first_dir.Path() / "cnf_port.cfg").string());
}

TEST(ControlChannel, ASocketNobodyAnswersOnIsTakenOver) {
  TempDir first_dir, second_dir;
  OstrelProcess first(first_dir, "");
  first.Start();
  ASSERT_TRUE(first.WaitUntilRunning());
  first.Signal(SIGKILL);
  ASSERT_TRUE(first.WaitForExit(10s));
  const auto socket = first.RuntimeFolder() / "ostrel.sock";
  ASSERT_TRUE(std::filesystem::is_socket(socket));
  EXPECT_EQ(CallFrom(SameAs(first)).outcome, CallOutcome::kNotRunning);

  OstrelProcess second(second_dir, "");
  second.Start({}, {{"RUNTIME_DIRECTORY", first.RuntimeFolder().string()}});
  ASSERT_TRUE(second.WaitUntilRunning());
  EXPECT_EQ(second.CountLogLines(kMissing), 0) << second.ActivityLog();
  EXPECT_EQ(TablePathIn(CallFrom(SameAs(first))), (second_dir.Path() / "cnf_port.cfg").string());
}

TEST(ControlChannel, AFileInTheWayIsLeftAlone) {
  TempDir dir;
  OstrelProcess ostrel(dir, "");
  std::filesystem::create_directories(ostrel.RuntimeFolder());
  WriteFile(ostrel.RuntimeFolder() / "ostrel.sock", "mine");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  EXPECT_EQ(ostrel.CountLogLines(kMissing), 1) << ostrel.ActivityLog();
  EXPECT_EQ(ostrel.Stop(), 0);
  EXPECT_EQ(ReadFile(ostrel.RuntimeFolder() / "ostrel.sock"), "mine");
}

// Who may use the channel, whatever the mode bits say: the test opens the
// socket and its folder to everyone, so that only the service's own check
// stands in the way.
struct AccessCase {
  const char* name;
  uid_t service_uid;
  uid_t caller_uid;
  bool admitted;
};
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class ControlAccessTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(ControlAccessTest, OnlyRootAndTheServicesOwnUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the service and its callers as other users";
  const auto& c = GetParam();
  TempDir dir;
  OstrelProcess ostrel(dir, "");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  if (c.service_uid != 0) {
    ASSERT_EQ(::chown(dir.Path().c_str(), c.service_uid, c.service_uid), 0);
    ostrel.RunAs(c.service_uid, c.service_uid);
  }
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning()) << ostrel.Stderr();
  const auto socket = ostrel.RuntimeFolder() / "ostrel.sock";
  ASSERT_EQ(::chmod(ostrel.RuntimeFolder().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);

  Caller caller = SameAs(ostrel);
  if (c.caller_uid != 0) caller.uid = c.caller_uid;
  const Outcome o = CallFrom(caller);
  if (c.admitted) {
    ASSERT_EQ(o.outcome, CallOutcome::kAnswered) << o.message;
    EXPECT_TRUE(o.answer.Ok());
  } else {
    EXPECT_EQ(o.outcome, CallOutcome::kAccessDenied) << o.message;
    EXPECT_NE(o.message.find("may not use"), std::string::npos) << o.message;
  }
  // A refused caller costs the others nothing.
  EXPECT_EQ(CallFrom(SameAs(ostrel)).outcome, CallOutcome::kAnswered);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlAccessTest,
                         ::testing::Values(AccessCase{"RootServiceStranger", 0, kNobody, false},
                                           AccessCase{"UserServiceRoot", kNobody, 0, true},
                                           AccessCase{"UserServiceItself", kNobody, kNobody, true},
                                           AccessCase{"UserServiceStranger", kNobody, kStranger, false}));

TEST(ControlChannel, ModesKeepOthersOutBeforeTheCheck) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to call as another user";
  TempDir dir;
  OstrelProcess ostrel(dir, "");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  struct stat st{};
  ASSERT_EQ(::stat((ostrel.RuntimeFolder() / "ostrel.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Caller caller = SameAs(ostrel);
  caller.uid = kNobody;
  const Outcome o = CallFrom(caller);
  EXPECT_EQ(o.outcome, CallOutcome::kAccessDenied) << o.message;
}

TEST(ControlChannel, AUserByHandListensInTheirRuntimeFolderOrSaysWhyNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the service as another user";
  TempDir dir;
  OstrelProcess ostrel(dir, "");
  ASSERT_EQ(::chown(dir.Path().c_str(), kNobody, kNogroup), 0);
  ostrel.RunAs(kNobody, kNogroup);
  const auto xdg = dir.Path() / "xdg";
  std::filesystem::create_directory(xdg);
  ASSERT_EQ(::chown(xdg.c_str(), kNobody, kNogroup), 0);

  ostrel.Start({}, {{"RUNTIME_DIRECTORY", ""}, {"XDG_RUNTIME_DIR", xdg.string()}});
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  EXPECT_TRUE(std::filesystem::is_socket(xdg / "ostrel.sock"));
  const Outcome o = CallFrom({{{"RUNTIME_DIRECTORY", ""}, {"XDG_RUNTIME_DIR", xdg.string()}}, kNobody});
  ASSERT_EQ(o.outcome, CallOutcome::kAnswered) << o.message;
  EXPECT_EQ(ostrel.Stop(), 0);

  ostrel.Start({}, {{"RUNTIME_DIRECTORY", ""}, {"XDG_RUNTIME_DIR", ""}});
  ASSERT_TRUE(ostrel.WaitForLogLine("ServiceExecute", 2));
  EXPECT_EQ(ostrel.CountLogLines(kMissing + ": XDG_RUNTIME_DIR is not set"), 1)
      << ostrel.ActivityLog();
  EXPECT_EQ(ostrel.Stop(), 0);
}

// Another user's program listening where the service's socket goes, in a
// folder left open to everyone, answering as the service would.
class StrangersSocket {
 public:
  StrangersSocket(const std::filesystem::path& folder, uid_t uid) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(100);
      FakeControlService service(folder);
      service.Answer([](const nlohmann::json&) {
        return FakeControlService::Reply{
            FakeControlService::Result({{"service", {{"table", "/elsewhere/cnf_port.cfg"}}}, {"entries", {}}}), {}};
      });
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    pollfd p{ready[0], POLLIN, 0};
    const bool listening = ::poll(&p, 1, 5000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!listening) throw std::runtime_error("the stranger's socket did not come up");
  }
  ~StrangersSocket() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  StrangersSocket(const StrangersSocket&) = delete;
  StrangersSocket& operator=(const StrangersSocket&) = delete;

 private:
  pid_t pid_ = -1;
};

TEST(ControlChannel, TheClientDoesNotBelieveAStrangersSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  TempDir dir, command_dir;
  const auto folder = dir / "run";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const StrangersSocket stranger(folder, kStranger);

  const Outcome o = CallFrom({{{"RUNTIME_DIRECTORY", folder.string()}}, {}});
  EXPECT_EQ(o.outcome, CallOutcome::kFailed) << TablePathIn(o);
  EXPECT_NE(o.message.find("is not the service: it runs as user 65533, neither root nor " + folder.string() +
                           "'s owner (user 0)"),
            std::string::npos)
      << o.message;

  OstrelProcess command(command_dir, std::nullopt);
  EXPECT_EQ(command.RunToCompletion({"/status"}, {{"RUNTIME_DIRECTORY", folder.string()}}), 4);
  EXPECT_NE(command.Stderr().find("is not the service"), std::string::npos) << command.Stderr();
  EXPECT_EQ(command.Stdout(), "");
}

TEST(ControlChannel, AStrangersSocketInItsPlaceIsReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  TempDir dir;
  OstrelProcess ostrel(dir, "");
  std::filesystem::create_directories(ostrel.RuntimeFolder());
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(ostrel.RuntimeFolder().c_str(), 0777), 0);
  const StrangersSocket stranger(ostrel.RuntimeFolder(), kStranger);
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  EXPECT_EQ(ostrel.CountLogLines(kMissing), 0) << ostrel.ActivityLog();
  const auto socket = ostrel.RuntimeFolder() / "ostrel.sock";
  EXPECT_EQ(ostrel.CountLogLines("Канал управления открыт: removed " + socket.string() +
                                 ", a socket of user 65533 in the service's place"),
            1)
      << ostrel.ActivityLog();
  struct stat st{};
  ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(TablePathIn(CallFrom(SameAs(ostrel))), (dir / "cnf_port.cfg").string());
  EXPECT_EQ(ostrel.Stop(), 0);
}

// The program in folder, run to its end with env; what it printed.
std::string RunBeside(const std::filesystem::path& folder, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
  const auto out = folder / "beside.txt";
  std::vector<std::string> argv_text{(folder / "ostrel").string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text{"LC_ALL=C.UTF-8"};
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "(cannot run: " + std::string(std::strerror(rc)) + ")";
  ::waitpid(pid, nullptr, 0);
  return ReadFile(out);
}

// The channel is the machine's: asked from another copy of the program, the
// answer says first whose table it is.
TEST(ControlChannel, TheStatusSaysWhenItIsAnotherTablesService) {
  TempDir dir, other_dir;
  OstrelProcess ostrel(dir, "");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  const std::map<std::string, std::string> env{{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}};

  const std::string beside = RunBeside(dir.Path(), {"/status"}, env);
  EXPECT_EQ(beside.rfind("ostrel ", 0), 0u) << beside;

  OstrelProcess command(other_dir, std::nullopt);
  ASSERT_EQ(command.RunToCompletion({"/status"}, env), 0) << command.Stderr();
  const std::string elsewhere = command.Stdout();
  EXPECT_EQ(elsewhere.substr(0, elsewhere.find('\n') + 1),
            "This is the service of the table " + (dir / "cnf_port.cfg").string() + ", not of " +
                (other_dir / "cnf_port.cfg").string() + " beside this program\n")
      << elsewhere;
  ASSERT_EQ(command.RunToCompletion({"/reload"}, env), 0) << command.Stderr();
  EXPECT_EQ(command.Stdout().rfind("This is the service of the table " + (dir / "cnf_port.cfg").string(), 0), 0u)
      << command.Stdout();
  EXPECT_EQ(ostrel.Stop(), 0);
}

// `ostrel /status` as an operator types it, against a service with a client.
struct StatusCommandCase {
  const char* name;
  enum class Service { kRunning, kKilled, kNone } service;
  std::vector<std::string> args;
  bool as_stranger;
  int exit_code;
  const char* says;  // on stdout when it exits 0, else on stderr
};
void PrintTo(const StatusCommandCase& c, std::ostream* os) { *os << c.name; }

class StatusCommandTest : public ::testing::TestWithParam<StatusCommandCase> {};

TEST_P(StatusCommandTest, PrintsTheStateAndExitsAsAnInitScriptWould) {
  const auto& c = GetParam();
  if (c.as_stranger && ::geteuid() != 0) GTEST_SKIP() << "needs root to call as another user";
  TempDir service_dir, client_dir;
  const auto [port] = std::array{FreePort()};
  OstrelProcess service(service_dir, std::to_string(port) + ";0;0;0;;\r\n");
  std::optional<TcpClient> client;
  if (c.service != StatusCommandCase::Service::kNone) {
    service.Start();
    ASSERT_TRUE(service.WaitUntilRunning());
    client.emplace(port);
    ASSERT_TRUE(WaitForStatus(service, [](const nlohmann::json& s) { return s["service"]["clients"] == 1; }));
    if (c.service == StatusCommandCase::Service::kKilled) {
      service.Signal(SIGKILL);
      ASSERT_TRUE(service.WaitForExit(10s));
    }
  }
  OstrelProcess command(client_dir, std::nullopt);
  if (c.as_stranger) {
    ASSERT_EQ(::chmod(client_dir.Path().c_str(), 0755), 0);
    command.RunAs(kNobody, kNogroup);
  }
  const int code = command.RunToCompletion(c.args, {{"RUNTIME_DIRECTORY", service.RuntimeFolder().string()}});
  EXPECT_EQ(code, c.exit_code) << command.Stdout() << command.Stderr();
  const std::string said = code == 0 ? command.Stdout() : command.Stderr();
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  if (code == 0 && c.args.size() == 2) {
    const auto status = nlohmann::json::parse(command.Stdout());
    EXPECT_EQ(status["service"]["clients"], 1);
    EXPECT_EQ(status["service"]["queue_budget"], 64u << 20);
    EXPECT_EQ(status["service"]["table"], (service_dir.Path() / "cnf_port.cfg").string());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusCommandTest,
    ::testing::Values(
        StatusCommandCase{"Text", StatusCommandCase::Service::kRunning, {"/status"}, false, 0,
                          "Clients: 1; queues hold 0 B of 64 MiB"},
        StatusCommandCase{"Json", StatusCommandCase::Service::kRunning, {"--STATUS", "-json"}, false, 0,
                          "\"queue_budget\""},
        StatusCommandCase{"NoService", StatusCommandCase::Service::kNone, {"/status"}, false, 3, "does not run"},
        StatusCommandCase{"KilledService", StatusCommandCase::Service::kKilled, {"/status", "/json"}, false, 3,
                          "does not run"},
        StatusCommandCase{"Stranger", StatusCommandCase::Service::kRunning, {"/status"}, true, 4, "access denied"}));

}  // namespace
}  // namespace ostrel::test
