#include "table_warnings.h"

#include "line_settings.h"
#include "operator_texts.h"
#include "table_file.h"
#include "tcp_target.h"

#include <map>
#include <optional>
#include <string_view>

namespace ostrel::configurator {

namespace {

constexpr std::int32_t kLowestPort = 1;
constexpr std::int32_t kHighestPort = 65535;

// The port a field gives the service, when it is one a listener can use. The
// service reads a field that is no number as 0, which asks the system for any
// free port.
std::optional<std::int32_t> UsablePort(const std::string& text) {
  const auto value = ostrel::ParseIntegerText(text);
  if (!value || *value < kLowestPort || *value > kHighestPort) return std::nullopt;
  return value;
}

// The number after a prefix of letters, in any case: COM3, ttyS2.
std::optional<int> NumberAfter(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 6) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if ((name[i] | 0x20) != (prefix[i] | 0x20)) return std::nullopt;
  }
  int number = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// What the names of one device have in common, as far as a name tells:
// COM3, com3, ttyS2 and /dev/ttyS2 are one port. The service itself goes by
// the system's lock; this only warns early.
std::string DeviceKey(std::string_view name) {
  if (name.starts_with("/dev/")) name.remove_prefix(5);
  if (const auto n = NumberAfter(name, "COM"); n && *n >= 1) return "COM" + std::to_string(*n);
  if (const auto n = NumberAfter(name, "ttyS")) return "COM" + std::to_string(*n + 1);
  return std::string(name);
}

}  // namespace

std::vector<std::string> TableWarnings(const GridDocument& document, const std::vector<int>& saved_rows) {
  std::vector<std::string> warnings;
  std::map<std::int32_t, std::vector<int>> incoming_rows;
  std::vector<std::pair<std::int32_t, int>> tcp_targets;
  std::map<std::string, std::vector<int>> device_rows;
  std::vector<std::string> device_order;
  std::vector<int> access_rows;
  for (const int row : saved_rows) {
    const std::string& incoming = document.Cell(ostrel::kFieldIncomingPort, row);
    if (const auto port = UsablePort(incoming)) {
      incoming_rows[*port].push_back(row);
    } else {
      warnings.push_back(operator_texts::IncomingPortOutOfRange(row, incoming));
    }
    const std::string& target = document.Cell(ostrel::kFieldTarget, row);
    if (document.Cell(ostrel::kFieldKind, row) == operator_texts::kKindSerial) {
      const ostrel::SerialTargetParse parsed = ostrel::ParseSerialTarget(target);
      if (!parsed.ok()) {
        warnings.push_back(operator_texts::LineSettingsInvalid(row, ostrel::kFieldTarget, target, *parsed.error));
      } else if (parsed.target.line.listener != ostrel::ListenerOptions{} || parsed.target.line.modbus_readonly ||
                 !parsed.target.line.modbus_writers.empty()) {
        access_rows.push_back(row);
      }
      std::string key = DeviceKey(parsed.target.port);
      auto& rows = device_rows[key];
      if (rows.empty()) device_order.push_back(std::move(key));
      rows.push_back(row);
      continue;
    }
    const ostrel::TcpTargetParse tcp = ostrel::ParseTcpTarget(target);
    if (!tcp.ok()) {
      warnings.push_back(operator_texts::TcpOptionsInvalid(row, ostrel::kFieldTarget, target, *tcp.error));
      continue;
    }
    if (tcp.target.device != ostrel::ListenerOptions{} || tcp.target.server != ostrel::ListenerOptions{}) {
      access_rows.push_back(row);
    }
    // The options after the port are the listeners'; the port is judged alone.
    const std::string port_text(ostrel::TcpPortTextOf(target));
    if (const auto port = UsablePort(port_text)) {
      tcp_targets.emplace_back(*port, row);
    } else if (ostrel::ParseIntegerText(port_text)) {
      warnings.push_back(operator_texts::TcpPortOutOfRange(row, port_text));
    } else {
      warnings.push_back(operator_texts::TcpPortNotANumber(row, port_text));
    }
  }
  for (const auto& [port, rows] : incoming_rows) {
    if (rows.size() > 1) warnings.push_back(operator_texts::DuplicateIncomingPort(port, rows));
  }
  for (const std::string& key : device_order) {
    const std::vector<int>& rows = device_rows[key];
    if (rows.size() > 1) {
      const std::string name(ostrel::PortNameOf(document.Cell(ostrel::kFieldTarget, rows.front())));
      warnings.push_back(operator_texts::OneDeviceInRows(name, rows, ostrel::kFieldTarget));
    }
  }
  for (const auto& [port, target_row] : tcp_targets) {
    const auto incoming = incoming_rows.find(port);
    if (incoming == incoming_rows.end()) continue;
    for (const int incoming_row : incoming->second) {
      warnings.push_back(operator_texts::IncomingAndTarget(port, incoming_row, target_row));
    }
  }
  if (!access_rows.empty()) warnings.push_back(operator_texts::AccessOptionsNeedThisVersion(access_rows));
  return warnings;
}

}  // namespace ostrel::configurator
