// ostrel: relays bytes between TCP clients and serial ports or other TCP
// clients, as the connection table beside the executable says.
#include "command_line.h"
#include "control/reload_command.h"
#include "control/status_command.h"
#include "executable_dir.h"
#include "log/log_lines.h"
#include "command_line_host.h"
#include "host.h"
#include "varnel.h"

#include <asio/io_context.hpp>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
  const ostrel::platform::ServiceIdentity identity{ostrel::kServiceName, ostrel::kDisplayName};
  std::string error;
  const auto command = ostrel::ParseCommandLine(argc, argv, error);
  if (!command) {
    ostrel::platform::LogRefusedCommandLine(identity, ostrel::log_lines::CommandLineRefused(error));
    std::cerr << ostrel::UsageText(ostrel::ExecutableDirectory());
    return ostrel::kExitUsage;
  }
  // Help, version, status and reload return from inside the switch, before an io_context or a
  // TVarnel exists.
  switch (command->verb) {
    case ostrel::Verb::kHelp:
      std::cout << ostrel::UsageText(ostrel::ExecutableDirectory());
      return EXIT_SUCCESS;
    case ostrel::Verb::kVersion:
      std::cout << ostrel::VersionText();
      return EXIT_SUCCESS;
    case ostrel::Verb::kStatus: {
      using ostrel::control::StatusForm;
      auto form = StatusForm::kText;
      if (command->Has(ostrel::Modifier::kJson)) form = StatusForm::kJson;
      // Tested after kJson, so Prometheus wins when both modifiers are set.
      if (command->Has(ostrel::Modifier::kPrometheus)) {
        form = StatusForm::kPrometheus;
        // Prometheus text ends its lines with a bare line feed, so this comes before the command
        // writes to std::cout.
        ostrel::platform::KeepLineEndsOfStandardOutput();
      }
      return ostrel::control::RunStatusCommand(form, std::cout, std::cerr);
    }
    case ostrel::Verb::kReload:
      // The result becomes the exit status, which the systemd unit's ExecReload= depends on.
      return ostrel::control::RunReloadCommand(command->Has(ostrel::Modifier::kJson), std::cout, std::cerr);
    // These three share the path below; the host receives the whole command and so can tell them
    // apart.
    case ostrel::Verb::kRun:
    case ostrel::Verb::kInstall:
    case ostrel::Verb::kUninstall:
      break;
  }
  // Log time stamps follow the operator's regional settings.
  std::setlocale(LC_TIME, "");
  // The 1 is asio's concurrency hint: one thread runs this context. Declared before varnel, which
  // keeps a reference to it, so it is destroyed after it.
  asio::io_context io(1);
  ostrel::TVarnel varnel(io, ostrel::ExecutableDirectory());
  return ostrel::platform::RunServiceApplication(*command, identity, io, varnel);
}
