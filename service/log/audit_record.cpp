/*
 * Turns a Modbus request and its outcome into one line of log text. DescribeRequest reads the PDU
 * into an AuditRecord, and AuditLine later renders that record through the helpers for time,
 * values and outcome. The two share nothing but the record, whose time, master, entry, port, unit
 * and outcome the caller sets itself. A PDU cut short leaves fields unset, and these come out as
 * "-".
 */
#include "log/audit_record.h"

#include <algorithm>
#include <cstdio>

namespace ostrel::audit {

namespace {

template <typename T>
std::string OrDash(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "-";
}

// shown returns how many values the text holds, so that AuditLine can count the rest.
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
  // A kind can be set with no values, as when function 16 names a quantity but its data is cut
  // off.
  return text.empty() ? "-" : text;
}

std::string OutcomeText(const AuditRecord& record) {
  switch (record.outcome) {
    case AuditRecord::Outcome::kAnswered: return "answered";
    case AuditRecord::Outcome::kException: return "exception=" + std::to_string(record.exception_code);
    case AuditRecord::Outcome::kTimeout: return "timeout";
    case AuditRecord::Outcome::kRefused: return "refused";
    case AuditRecord::Outcome::kSent: return "sent";
  }
  return "-";
}

}  // namespace

std::string AuditTimeText(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor cuts towards the past: 07.1239 s gives 07.123, and a time before 1970 still gets a time
  // of day that is not negative.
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

namespace {

// High byte first, as Modbus sends words: 0x27 0x10 is 10000. Empty when the PDU ends before the
// second byte.
std::optional<std::uint16_t> WordAt(std::span<const std::uint8_t> pdu, std::size_t at) {
  if (pdu.size() < at + 2) return std::nullopt;
  return static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

// quantity registers from at, as far as the PDU holds them.
void Registers(AuditRecord& record, std::span<const std::uint8_t> pdu, std::size_t at, std::uint16_t quantity) {
  record.values_kind = AuditRecord::Values::kRegisters;
  for (std::size_t i = 0; i < quantity; ++i) {
    // With quantity 3 and four data bytes, two values are kept; the record's quantity stays 3.
    const auto value = WordAt(pdu, at + 2 * i);
    if (!value) break;
    record.values.push_back(*value);
  }
}

}  // namespace

// Values are appended, so the record must come with none.
void DescribeRequest(AuditRecord& record, std::span<const std::uint8_t> pdu) {
  if (pdu.empty()) return;
  record.function = pdu[0];
  switch (pdu[0]) {
    case 5:
    case 6: {
      record.address = WordAt(pdu, 1);
      const auto value = WordAt(pdu, 3);
      if (!value) return;
      record.quantity = 1;
      record.values_kind = pdu[0] == 5 ? AuditRecord::Values::kCoils : AuditRecord::Values::kRegisters;
      // 0xFF00 is Modbus's "on"; any other word is recorded as 0.
      record.values.push_back(pdu[0] == 5 ? (*value == 0xFF00 ? 1 : 0) : *value);
      return;
    }
    case 15: {
      record.address = WordAt(pdu, 1);
      record.quantity = WordAt(pdu, 3);
      if (!record.quantity) return;
      record.values_kind = AuditRecord::Values::kCoils;
      // Data starts at byte 6, after the function, address, quantity and byte count. Coils are
      // packed lowest bit first: coil 10 is bit 2 of byte 7. Padding bits past the quantity are
      // left out.
      for (std::size_t i = 0; i < *record.quantity && 6 + i / 8 < pdu.size(); ++i) {
        record.values.push_back((pdu[6 + i / 8] >> (i % 8)) & 1);
      }
      return;
    }
    case 16:
      record.address = WordAt(pdu, 1);
      record.quantity = WordAt(pdu, 3);
      if (record.quantity) Registers(record, pdu, 6, *record.quantity);
      return;
    case 22:
      record.address = WordAt(pdu, 1);
      if (pdu.size() < 7) return;
      // The request carries no quantity: it changes one register, though two masks follow as
      // values.
      record.quantity = 1;
      Registers(record, pdu, 3, 2);
      return;
    case 23:
      // Bytes 1 to 4 hold the read part's address and quantity; the write data follows its byte
      // count at 9.
      record.address = WordAt(pdu, 5);
      record.quantity = WordAt(pdu, 7);
      if (record.quantity) Registers(record, pdu, 10, *record.quantity);
      return;
    default: return;
  }
}

std::string AuditLine(const AuditRecord& record) {
  // A colon marks IPv6; brackets keep the port apart, as in [::1]:502.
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
  // Counts the values held, not the quantity requested: 20 registers show 16 and more=4.
  if (record.values_kind != AuditRecord::Values::kNone && record.values.size() > shown) {
    line += " more=" + std::to_string(record.values.size() - shown);
  }
  line += " outcome=" + OutcomeText(record);
  return line;
}

}  // namespace ostrel::audit
