// The configurator's own switches, --help and --version, answered before any
// window exists. Anything else on the command line belongs to the toolkit,
// and only while the program runs with the rights of the one who started it:
// with administrator rights, the toolkit's switches would let the caller load
// code of their choosing (a plugin folder, a style), so they are refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::configurator {

enum class ConfiguratorRequest { kOpenWindow, kHelp, kVersion };

struct ConfiguratorCommand {
  ConfiguratorRequest request = ConfiguratorRequest::kOpenWindow;
  // Arguments that are not the configurator's own, in order.
  std::vector<std::string> others;
};

// args are the arguments after the program's name. --help wins over
// --version wherever each stands.
ConfiguratorCommand ParseConfiguratorCommand(const std::vector<std::string_view>& args);

// What --help and --version print; each ends with a line break.
std::string ConfiguratorHelpText();
std::string ConfiguratorVersionText();

// Why a command line is refused: only the configurator's own switches are
// taken with administrator rights. One line, with its line break.
std::string PrivilegedSwitchRefusal(std::string_view argument);

}  // namespace ostrel::configurator
