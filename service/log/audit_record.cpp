#include "log/audit_record.h"

#include <algorithm>
#include <cstdio>

namespace ostrel::audit {

namespace {

template <typename T>
std::string OrDash(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "-";
}

std::string ValuesText(const AuditRecord& record, std::size_t& shown) {
  shown = 0;
  std::string text;
  switch (record.values_kind) {
    case AuditRecord::Values::kNone: return "-";
    case AuditRecord::Values::kRegisters:
      shown = std::min(record.values.size(), kMaxRegisterValues);
      for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ',';
        text += std::to_string(record.values[i]);
      }
      break;
    case AuditRecord::Values::kCoils:
      shown = std::min(record.values.size(), kMaxCoilValues);
      for (std::size_t i = 0; i < shown; ++i) text += record.values[i] != 0 ? '1' : '0';
      break;
  }
  return text.empty() ? "-" : text;
}

std::string OutcomeText(const AuditRecord& record) {
  switch (record.outcome) {
    case AuditRecord::Outcome::kAnswered: return "answered";
    case AuditRecord::Outcome::kException: return "exception=" + std::to_string(record.exception_code);
    case AuditRecord::Outcome::kTimeout: return "timeout";
    case AuditRecord::Outcome::kRefused: return "refused";
  }
  return "-";
}

}  // namespace

std::string AuditTimeText(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto millis = floor<milliseconds>(when);
  const auto day = floor<days>(millis);
  const year_month_day date{day};
  const hh_mm_ss time{millis - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

std::string AuditLine(const AuditRecord& record) {
  const bool v6 = record.master_address.find(':') != std::string::npos;
  std::string line = AuditTimeText(record.when);
  line += " master=";
  if (v6) line += '[';
  line += record.master_address;
  if (v6) line += ']';
  line += ':';
  line += std::to_string(record.master_port);
  line += " entry=" + std::to_string(record.entry);
  line += " port=" + std::to_string(record.port);
  line += " unit=" + std::to_string(record.unit);
  line += " function=" + std::to_string(record.function);
  line += " address=" + OrDash(record.address);
  line += " quantity=" + OrDash(record.quantity);
  std::size_t shown = 0;
  line += " values=" + ValuesText(record, shown);
  if (record.values_kind != AuditRecord::Values::kNone && record.values.size() > shown) {
    line += " more=" + std::to_string(record.values.size() - shown);
  }
  line += " outcome=" + OutcomeText(record);
  return line;
}

}  // namespace ostrel::audit
