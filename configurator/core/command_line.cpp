#include "command_line.h"

namespace ostrel::configurator {

ConfiguratorCommand ParseConfiguratorCommand(const std::vector<std::string_view>& args) {
  ConfiguratorCommand command;
  for (const auto arg : args) {
    if (arg == "--help") {
      command.request = ConfiguratorRequest::kHelp;
    } else if (arg == "--version") {
      if (command.request != ConfiguratorRequest::kHelp) command.request = ConfiguratorRequest::kVersion;
    } else {
      command.others.emplace_back(arg);
    }
  }
  return command;
}

std::string ConfiguratorHelpText() {
  return "Usage: Conf_ostrel [--help | --version]\n"
         "Edits the connection table cnf_port.cfg beside the program.\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and exit\n"
         "On Linux, started with administrator rights (pkexec, sudo), it takes\n"
         "no other argument and keeps only the environment that a window needs.\n";
}

std::string ConfiguratorVersionText() { return "Conf_ostrel " OSTREL_VERSION "\n"; }

std::string PrivilegedSwitchRefusal(std::string_view argument) {
  return "Conf_ostrel: \"" + std::string(argument) +
         "\" is not taken with administrator rights; only --help and --version are\n";
}

}  // namespace ostrel::configurator
