// The option grammar of both Targets on any bytes: the TCP entry's (port and
// listener options) and, through the same bytes after a port's name, the
// serial entry's. Whatever either accepts prints back to a text that names
// the same, and the printed form is a fixed point; a refused text names no
// option at all. The address reader, on the same bytes, agrees with its own
// printed form.
#include "fuzz_check.h"
#include "ip_address.h"
#include "line_settings.h"
#include "listener_options.h"
#include "table_file.h"
#include "tcp_target.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const ostrel::TcpTargetParse tcp = ostrel::ParseTcpTarget(text);
  FUZZ_CHECK(tcp.target.port == ostrel::StrToIntDef(ostrel::TcpPortTextOf(text), 0));
  if (tcp.ok()) {
    const std::string printed = ostrel::PrintTcpTarget(tcp.target);
    const ostrel::TcpTargetParse again = ostrel::ParseTcpTarget(printed);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.target == tcp.target);
    FUZZ_CHECK(ostrel::PrintTcpTarget(again.target) == printed);
  } else {
    FUZZ_CHECK(tcp.target.device == ostrel::ListenerOptions{});
    FUZZ_CHECK(tcp.target.server == ostrel::ListenerOptions{});
  }

  const std::string serial_text = "COM1," + std::string(text);
  const ostrel::SerialTargetParse serial = ostrel::ParseSerialTarget(serial_text);
  if (serial.ok()) {
    const std::string printed = ostrel::PrintSerialTarget(serial.target);
    const ostrel::SerialTargetParse again = ostrel::ParseSerialTarget(printed);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.target == serial.target);
  } else {
    FUZZ_CHECK(serial.target.line == ostrel::LineSettings{});
  }

  if (const auto network = ostrel::ParseIpNetwork(text)) {
    const std::string printed = ostrel::PrintIpNetwork(*network);
    FUZZ_CHECK(ostrel::ParseIpNetwork(printed) == network);
    FUZZ_CHECK(network->Contains(network->address));
  }
  return 0;
}
