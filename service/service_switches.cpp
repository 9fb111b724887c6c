#include "service_switches.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace ostrel {

namespace {

bool IsSwitch(const char* arg, const char* name) {
  if (arg[0] != '-' && arg[0] != '/') return false;
  std::string text(arg + 1);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text == name;
}

}  // namespace

ServiceSwitches ParseServiceSwitches(int argc, char* argv[]) {
  ServiceSwitches s;
  for (int i = 1; i < argc; ++i) {
    s.install |= IsSwitch(argv[i], "INSTALL");
    s.uninstall |= IsSwitch(argv[i], "UNINSTALL");
    s.silent |= IsSwitch(argv[i], "SILENT");
  }
  return s;
}

}  // namespace ostrel
