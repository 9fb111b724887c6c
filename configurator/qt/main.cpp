// Conf_ostrel: the editor of the connection table beside its own executable.
#include "command_line.h"
#include "form1.h"
#include "message_box_prompts.h"
#include "privileged_start.h"
#include "table_file.h"

#include <QApplication>

#include <iostream>
#include <string_view>
#include <vector>

using namespace ostrel::configurator;

int main(int argc, char* argv[]) {
  // Before the toolkit reads anything: run by pkexec or sudo, the program
  // has root's rights and its caller's arguments and environment.
  const bool privileged = RunsPrivileged();
  if (privileged) KeepOnlyAllowedEnvironment();

  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ConfiguratorCommand command = ParseConfiguratorCommand(args);
  switch (command.request) {
    case ConfiguratorRequest::kHelp:
      std::cout << ConfiguratorHelpText() << std::flush;
      return std::cout ? 0 : 1;
    case ConfiguratorRequest::kVersion:
      std::cout << ConfiguratorVersionText() << std::flush;
      return std::cout ? 0 : 1;
    case ConfiguratorRequest::kOpenWindow:
      break;
  }
  if (privileged && !command.others.empty()) {
    std::cerr << PrivilegedSwitchRefusal(command.others.front());
    return 2;
  }
  // Without extra rights the toolkit's own switches (-platform, -style) are
  // the caller's business, as in any program of the toolkit.
  int toolkit_argc = privileged ? 1 : argc;
  QApplication application(toolkit_argc, argv);
  TForm1 Form1(ostrel::TablePath(), std::make_unique<MessageBoxPrompts>());
  Form1.show();
  return application.exec();
}
