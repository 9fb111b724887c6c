// The real ostrel's command line: what it answers, and that an answer never
// starts the service.
#include "ostrel_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace ostrel::test {
namespace {

// A table without entries: a start would show in the activity log all the same.
constexpr char kTable[] = "";

struct Answer {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  bool usage_on_stdout;  // help; otherwise the usage goes to stderr, or none
  bool usage_on_stderr;
  const char* refusal;  // the system log's line, echoed to the terminal
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

class CommandLineAnswer : public ::testing::TestWithParam<Answer> {};

TEST_P(CommandLineAnswer, ExitsAtOnceWithoutStartingTheService) {
  const auto& a = GetParam();
  TempDir dir;
  OstrelProcess ostrel(dir, kTable);
  EXPECT_EQ(ostrel.RunToCompletion(a.args), a.exit_code);
  const std::string out = ostrel.Stdout();
  const std::string err = ostrel.Stderr();
  const std::string table_line = "Table: " + (dir.Path() / "cnf_port.cfg").string() + ",";
  EXPECT_EQ(out.find("Usage: ostrel") != std::string::npos, a.usage_on_stdout) << out;
  EXPECT_EQ(out.find(table_line) != std::string::npos, a.usage_on_stdout) << out;
  EXPECT_EQ(err.find("Usage: ostrel") != std::string::npos, a.usage_on_stderr) << err;
  if (a.refusal != nullptr) {
    // What syslog was given: ident, pid and the line, before the usage.
    const std::regex line("^Varnel\\[[0-9]+\\]: Service not started: " + std::string(a.refusal) + "\n");
    EXPECT_TRUE(std::regex_search(err, line)) << err;
  } else if (!a.usage_on_stderr) {
    EXPECT_EQ(err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "log_service.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "error_s.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineAnswer,
    ::testing::Values(Answer{"DoubleDashHelp", {"--help"}, 0, true, false, nullptr},
                      Answer{"DashH", {"-h"}, 0, true, false, nullptr},
                      Answer{"SlashQuestionMark", {"/?"}, 0, true, false, nullptr},
                      Answer{"SlashUpperHelp", {"/HELP"}, 0, true, false, nullptr},
                      Answer{"UnknownSwitch", {"--bogus"}, 64, false, true, "unknown switch \"--bogus\""},
                      Answer{"UnknownModifierOfInstall", {"/install", "/quiet"}, 64, false, true,
                             "unknown switch \"/quiet\""},
                      Answer{"TwoVerbs", {"/install", "/uninstall"}, 64, false, true,
                             "the switches \"/install\" and \"/uninstall\" do not go together"},
                      Answer{"ModifierThatDoesNotFit", {"/version", "/silent"}, 64, false, true,
                             "the switch \"/silent\" does not go with \"/version\""}));

TEST(CommandLine, VersionIsTheProjectsAlone) {
  TempDir dir;
  OstrelProcess ostrel(dir, kTable);
  for (const char* sw : {"/version", "--VERSION", "-Version"}) {
    EXPECT_EQ(ostrel.RunToCompletion({sw}), 0) << sw;
    EXPECT_EQ(ostrel.Stdout(), "ostrel " OSTREL_TEST_VERSION "\n") << sw;
    EXPECT_EQ(ostrel.Stderr(), "") << sw;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "log_service.txt"));
}

// Arguments that were never switches of ours still run the service.
struct Run {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const Run& r, std::ostream* os) { *os << r.name; }

class StillRunsTheService : public ::testing::TestWithParam<Run> {};

TEST_P(StillRunsTheService, AndStopsOnSigterm) {
  TempDir dir;
  OstrelProcess ostrel(dir, kTable);
  ostrel.Start(GetParam().args);
  ASSERT_TRUE(ostrel.WaitUntilRunning()) << ostrel.Stderr();
  EXPECT_EQ(ostrel.Stop(), 0);
  EXPECT_EQ(ostrel.Stdout(), "");
  EXPECT_EQ(ostrel.Stderr().find("Usage:"), std::string::npos) << ostrel.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Arguments, StillRunsTheService,
                         ::testing::Values(Run{"None", {}}, Run{"SilentAlone", {"/silent"}},
                                           Run{"BareWord", {"Varnel"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::test
