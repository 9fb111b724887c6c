#include "monitor_target.h"

#include "line_settings.h"
#include "operator_texts.h"

#include <charconv>

namespace ostrel::configurator {

std::optional<MonitorTarget> MonitorTargetOf(const GridDocument& document, int row) {
  if (!document.IsDataRow(row)) return std::nullopt;
  const std::string& port_text = document.Cell(1, row);
  unsigned port = 0;
  const char* end = port_text.data() + port_text.size();
  const auto [at, error] = std::from_chars(port_text.data(), end, port);
  if (error != std::errc() || at != end || port < 1 || port > 65535) return std::nullopt;
  // Only a serial entry's Target names a gateway; one that does not parse
  // runs no gateway either.
  const bool serial = document.Cell(3, row) == operator_texts::kKindSerial;
  const auto target = ParseSerialTarget(document.Cell(4, row));
  const bool gateway = serial && target.ok() && target.target.line.modbus.has_value();
  return MonitorTarget{row, static_cast<std::uint16_t>(port), gateway};
}

}  // namespace ostrel::configurator
