#include "table_warnings.h"

#include "operator_texts.h"
#include "table_file.h"

#include <map>
#include <optional>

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

}  // namespace

std::vector<std::string> TableWarnings(const GridDocument& document, const std::vector<int>& saved_rows) {
  std::vector<std::string> warnings;
  std::map<std::int32_t, std::vector<int>> incoming_rows;
  std::vector<std::pair<std::int32_t, int>> tcp_targets;
  for (const int row : saved_rows) {
    const std::string& incoming = document.Cell(ostrel::kFieldIncomingPort, row);
    if (const auto port = UsablePort(incoming)) {
      incoming_rows[*port].push_back(row);
    } else {
      warnings.push_back(operator_texts::IncomingPortOutOfRange(row, incoming));
    }
    if (document.Cell(ostrel::kFieldKind, row) == operator_texts::kKindSerial) continue;
    const std::string& target = document.Cell(ostrel::kFieldTarget, row);
    if (const auto port = UsablePort(target)) {
      tcp_targets.emplace_back(*port, row);
    } else if (ostrel::ParseIntegerText(target)) {
      warnings.push_back(operator_texts::TcpPortOutOfRange(row, target));
    } else {
      warnings.push_back(operator_texts::TcpPortNotANumber(row, target));
    }
  }
  for (const auto& [port, rows] : incoming_rows) {
    if (rows.size() > 1) warnings.push_back(operator_texts::DuplicateIncomingPort(port, rows));
  }
  for (const auto& [port, target_row] : tcp_targets) {
    const auto incoming = incoming_rows.find(port);
    if (incoming == incoming_rows.end()) continue;
    for (const int incoming_row : incoming->second) {
      warnings.push_back(operator_texts::IncomingAndTarget(port, incoming_row, target_row));
    }
  }
  return warnings;
}
