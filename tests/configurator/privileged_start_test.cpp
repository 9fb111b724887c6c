// The real Conf_ostrel started as pkexec or sudo would start it: a caller
// who names a plugin by switch or environment gets nothing loaded, and
// --help and --version need no display.
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

struct Outcome {
  std::optional<int> exit_code;  // nullopt: still running after the window came up
  std::string out;
  std::string err;
  bool plugin_mapped = false;
};

std::string ProcText(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  return {std::istreambuf_iterator<char>(in), {}};
}

char ProcessState(pid_t pid) {
  const std::string stat = ProcText(pid, "stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Runs program with exactly env, as uid when given. A program that keeps
// running is watched until its window is up and it has slept in its event
// loop for a second (or 30 s have passed), then its mapped files are read and
// it is stopped.
Outcome RunProgram(const fs::path& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            std::optional<uid_t> uid, const fs::path& output_dir) {
  std::vector<std::string> argv_text;
  if (uid) {
    argv_text = {"/usr/bin/setpriv", "--reuid=" + std::to_string(*uid), "--regid=" + std::to_string(*uid),
                 "--clear-groups", "--"};
  }
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const fs::path out = output_dir / "stdout", err = output_dir / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv_text.front());

  Outcome outcome;
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + 30s;
  auto asleep_since = std::chrono::steady_clock::time_point::max();
  bool reaped = false;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      break;
    }
    // setpriv has become the configurator once the toolkit's libraries show.
    const std::string maps = ProcText(pid, "maps");
    const bool window_up = maps.find("libqoffscreen") != std::string::npos;
    const auto now = std::chrono::steady_clock::now();
    if (!window_up || ProcessState(pid) != 'S') {
      asleep_since = std::chrono::steady_clock::time_point::max();
    } else if (asleep_since == std::chrono::steady_clock::time_point::max()) {
      asleep_since = now;
    } else if (now - asleep_since >= 1s) {
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  if (!reaped) {
    outcome.plugin_mapped = ProcText(pid, "maps").find("libmarker_style") != std::string::npos;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  } else {
    outcome.exit_code = -1;
  }
  outcome.out = ReadFile(out);
  outcome.err = ReadFile(err);
  return outcome;
}

// The configurator and the marker plugin, copied where a user other than
// root may read them, with a "styles" folder beside the program (the
// toolkit looks there) and another one for the environment to name.
class PrivilegedStartTest : public ::testing::Test {
 protected:
  PrivilegedStartTest() {
    fs::permissions(dir_.Path(), fs::perms::all, fs::perm_options::add);
    for (const auto& folder : {dir_ / "styles", dir_ / "elsewhere" / "styles"}) {
      fs::create_directories(folder);
      fs::copy_file(OSTREL_MARKER_PLUGIN, folder / "libmarker_style.so");
    }
    fs::copy_file(OSTREL_CONFIGURATOR, Program());
  }

  fs::path Program() const { return dir_ / "Conf_ostrel"; }

  // A run with the rights of its caller: as nobody when the test is root.
  Outcome RunAsCaller(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
    return RunProgram(Program(), args, env, ::geteuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt, dir_.Path());
  }

  // As pkexec starts it: PKEXEC_UID says who asked (root runs it alike).
  Outcome RunPrivileged(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
    env["PKEXEC_UID"] = std::to_string(::getuid());
    return RunProgram(Program(), args, env, std::nullopt, dir_.Path());
  }

  TempDir dir_;
};

struct PluginCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // Relative to the test folder, for QT_PLUGIN_PATH.
  const char* plugin_path;
};
void PrintTo(const PluginCase& c, std::ostream* os) { *os << c.name; }

class PluginChoiceTest : public PrivilegedStartTest, public ::testing::WithParamInterface<PluginCase> {
 protected:
  std::map<std::string, std::string> Environment() const {
    auto env = GetParam().env;
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["HOME"] = dir_.Path().string();
    if (GetParam().plugin_path != nullptr) env["QT_PLUGIN_PATH"] = (dir_ / GetParam().plugin_path).string();
    return env;
  }
};

TEST_P(PluginChoiceTest, TheCallersPluginLoadsOnlyWithTheCallersOwnRights) {
  // The same start without extra rights loads it: the fixture works.
  const Outcome as_caller = RunAsCaller(GetParam().args, Environment());
  EXPECT_FALSE(as_caller.exit_code.has_value()) << as_caller.err;
  EXPECT_TRUE(as_caller.plugin_mapped) << as_caller.err;

  const Outcome privileged = RunPrivileged(GetParam().args, Environment());
  EXPECT_FALSE(privileged.plugin_mapped);
  if (GetParam().args.empty()) {
    // Nothing to refuse: the window comes up, without the plugin.
    EXPECT_FALSE(privileged.exit_code.has_value()) << privileged.err;
  } else {
    EXPECT_EQ(privileged.exit_code, 2);
    EXPECT_NE(privileged.err.find("only --help and --version"), std::string::npos) << privileged.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PluginChoiceTest,
    ::testing::Values(PluginCase{"StyleSwitch", {"-style", "marker"}, {}, nullptr},
                      PluginCase{"PluginPathSwitch", {"-platformpluginpath", "/nonexistent", "-style", "marker"}, {},
                                 nullptr},
                      PluginCase{"StyleEnvironment", {}, {{"QT_STYLE_OVERRIDE", "marker"}}, "elsewhere"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SwitchCase {
  const char* name;
  std::vector<std::string> args;
  const char* expected_start;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class OwnSwitchTest : public PrivilegedStartTest, public ::testing::WithParamInterface<SwitchCase> {};

// No display, no toolkit: the answer comes before either is needed.
TEST_P(OwnSwitchTest, IsAnsweredWithoutADisplayWithOrWithoutExtraRights) {
  for (const bool privileged : {false, true}) {
    const Outcome outcome = privileged ? RunPrivileged(GetParam().args, {}) : RunAsCaller(GetParam().args, {});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with(GetParam().expected_start)) << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, OwnSwitchTest,
                         ::testing::Values(SwitchCase{"Help", {"--help"}, "Usage: Conf_ostrel"},
                                           SwitchCase{"Version", {"--version"}, "Conf_ostrel " OSTREL_VERSION "\n"},
                                           SwitchCase{"HelpWinsOverVersion", {"--version", "--help"},
                                                      "Usage: Conf_ostrel"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::test
