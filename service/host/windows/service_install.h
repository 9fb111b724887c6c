// Installing and removing the Windows service (the INSTALL and UNINSTALL
// verbs of the command line).
#pragma once

#include "host/command_line.h"
#include "host/host.h"

namespace ostrel::platform {

// Installs the service when the command's verb is INSTALL, else removes it,
// and tells the operator how that went; returns the process exit code.
int InstallOrUninstall(const CommandLine& command, const ServiceIdentity& identity);

}  // namespace ostrel::platform
