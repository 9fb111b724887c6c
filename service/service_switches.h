// The command-line switches of the service program: INSTALL, UNINSTALL and
// SILENT, each introduced by "-" or "/", matched regardless of case.
#pragma once

namespace ostrel {

struct ServiceSwitches {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
};

ServiceSwitches ParseServiceSwitches(int argc, char* argv[]);

}  // namespace ostrel
