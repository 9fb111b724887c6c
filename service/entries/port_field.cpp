#include "port_field.h"

#include "log/log_lines.h"
#include "status_parts.h"
#include "table_file.h"

#include <algorithm>

namespace ostrel {

std::optional<std::string> PortFieldRefused(const ServiceLog& log, const EntryTable& table, std::int32_t k,
                                            int field, std::int32_t value) {
  if (NamesATcpPort(value)) return std::nullopt;
  const std::string text = GetField(table.LineOf(k), field);
  const bool blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
  if (!blank) log.WriteLog(log_lines::PortOutOfRange(k, field, value));
  return Utf8(log_lines::PortOutOfRangeProblem(field, value));
}

}  // namespace ostrel
