// ostrel: relays bytes between TCP clients and serial ports or other TCP
// clients, as the connection table beside the executable says.
#include "executable_dir.h"
#include "platform/host.h"
#include "varnel.h"

#include <asio/io_context.hpp>

#include <clocale>

int main(int argc, char* argv[]) {
  // Log time stamps follow the operator's regional settings.
  std::setlocale(LC_TIME, "");
  asio::io_context io(1);
  ostrel::TVarnel varnel(io, ostrel::ExecutableDirectory());
  const ostrel::platform::ServiceIdentity identity{ostrel::kServiceName, ostrel::kDisplayName};
  return ostrel::platform::RunServiceApplication(argc, argv, identity, io, varnel);
}
