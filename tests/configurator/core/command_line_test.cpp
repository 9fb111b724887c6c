// The configurator's own switches and what survives of the environment in a
// start with administrator rights.
#include "command_line.h"
#include "privileged_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::configurator {
namespace {

struct CommandCase {
  const char* name;
  std::vector<std::string_view> args;
  ConfiguratorRequest request;
  std::vector<std::string> others;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, ParsesOwnSwitchesAndKeepsTheRestInOrder) {
  const auto command = ParseConfiguratorCommand(GetParam().args);
  EXPECT_EQ(command.request, GetParam().request);
  EXPECT_EQ(command.others, GetParam().others);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandCase{"Nothing", {}, ConfiguratorRequest::kOpenWindow, {}},
        CommandCase{"Help", {"--help"}, ConfiguratorRequest::kHelp, {}},
        CommandCase{"Version", {"--version"}, ConfiguratorRequest::kVersion, {}},
        CommandCase{"HelpAfterVersionWins", {"--version", "--help"}, ConfiguratorRequest::kHelp, {}},
        CommandCase{"ToolkitSwitchesStayInOrder",
                    {"-platformpluginpath", "/tmp/x", "-platform", "evil"},
                    ConfiguratorRequest::kOpenWindow,
                    {"-platformpluginpath", "/tmp/x", "-platform", "evil"}},
        // Only the exact spelling is ours.
        CommandCase{"NearMissesAreNotOurs", {"-help", "--HELP", "--version=1"}, ConfiguratorRequest::kOpenWindow,
                    {"-help", "--HELP", "--version=1"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct VariableCase {
  const char* name;
  const char* variable;
  const char* value;
  bool kept;
};
void PrintTo(const VariableCase& c, std::ostream* os) { *os << c.name; }

class PrivilegedEnvironmentTest : public ::testing::TestWithParam<VariableCase> {};

TEST_P(PrivilegedEnvironmentTest, KeepsOnlyTheDisplayAndTheLocale) {
  EXPECT_EQ(IsAllowedInPrivilegedStart(GetParam().variable, GetParam().value), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, PrivilegedEnvironmentTest,
    ::testing::Values(VariableCase{"Display", "DISPLAY", ":0", true},
                      VariableCase{"Xauthority", "XAUTHORITY", "/run/user/1000/xauth", true},
                      VariableCase{"Wayland", "WAYLAND_DISPLAY", "wayland-0", true},
                      VariableCase{"RuntimeDir", "XDG_RUNTIME_DIR", "/run/user/1000", true},
                      VariableCase{"Lang", "LANG", "ru_RU.UTF-8", true},
                      VariableCase{"LcAll", "LC_ALL", "ru_RU.UTF-8", true},
                      VariableCase{"LcTime", "LC_TIME", "ru_RU.UTF-8", true},
                      VariableCase{"PlatformXcb", "QT_QPA_PLATFORM", "xcb", true},
                      VariableCase{"PlatformWayland", "QT_QPA_PLATFORM", "wayland", true},
                      VariableCase{"PlatformOffscreen", "QT_QPA_PLATFORM", "offscreen", true},
                      // A platform may carry options, some of which name files.
                      VariableCase{"PlatformWithOptions", "QT_QPA_PLATFORM", "xcb:foo=bar", false},
                      VariableCase{"PlatformOfTheCaller", "QT_QPA_PLATFORM", "evil", false},
                      VariableCase{"PluginPath", "QT_PLUGIN_PATH", "/tmp/x", false},
                      VariableCase{"PlatformPluginPath", "QT_QPA_PLATFORM_PLUGIN_PATH", "/tmp/x", false},
                      VariableCase{"PlatformTheme", "QT_QPA_PLATFORMTHEME", "evil", false},
                      VariableCase{"StyleOverride", "QT_STYLE_OVERRIDE", "evil", false},
                      VariableCase{"Preload", "LD_PRELOAD", "/tmp/x.so", false},
                      VariableCase{"LibraryPath", "LD_LIBRARY_PATH", "/tmp", false},
                      VariableCase{"InputMethod", "QT_IM_MODULE", "evil", false},
                      VariableCase{"Path", "PATH", "/tmp:/usr/bin", false},
                      VariableCase{"LanguageLookAlike", "LANGUAGE_PLUGIN", "x", false},
                      VariableCase{"DisplayLookAlike", "DISPLAY_PLUGIN", "x", false}),
    [](const auto& info) { return std::string(info.param.name); });

bool KeepsOnlyTheAllowedOnes() {
  ::setenv("QT_PLUGIN_PATH", "/tmp/x", 1);
  ::setenv("PATH", "/tmp:/usr/bin", 1);
  ::setenv("LC_TIME", "ru_RU.UTF-8", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  KeepOnlyAllowedEnvironment();
  const char* lc_time = std::getenv("LC_TIME");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return std::getenv("QT_PLUGIN_PATH") == nullptr && std::getenv("PATH") == nullptr && lc_time != nullptr &&
         std::string(lc_time) == "ru_RU.UTF-8" && platform != nullptr && std::string(platform) == "offscreen";
}

// In a child process: the test's own environment stays as it is.
TEST(PrivilegedEnvironment, KeepOnlyAllowedEnvironmentRemovesTheRestAndKeepsTheirValues) {
  EXPECT_EXIT(std::exit(KeepsOnlyTheAllowedOnes() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ostrel::configurator
