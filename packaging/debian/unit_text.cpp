// Prints the systemd unit that `ostrel /install` writes for the program at
// the given path. The Debian package ships this text, made at build time, so
// the packaged service and a hand-installed one run under the same unit.
#include "host/linux/systemd_unit.h"
#include "host/varnel.h"

#include <iostream>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " /path/of/ostrel\n";
    return 2;
  }
  const ostrel::platform::ServiceIdentity identity{ostrel::kServiceName, ostrel::kDisplayName};
  std::cout << ostrel::platform::SystemdUnitText(identity, argv[1]);
  return std::cout.flush() ? 0 : 1;
}
