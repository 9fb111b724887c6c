// One write request a Modbus gateway forwarded or refused, and its line in
// the audit log. A line is fields separated by blanks, each "name=value"
// after the time, always in this order, "-" for what the request has not:
//
//     2025-01-31T13:05:07.123Z master=10.1.2.7:50312 entry=3 port=4003 unit=17
//         function=16 address=100 quantity=3 values=10,0,65535 outcome=answered
//
// (one line in the file). The time is UTC to the millisecond, so that lines
// from machines in different zones sort together. address is the first
// register or coil as the request carries it, from 0. values are decimal
// registers joined by "," or coils as a run of 0 and 1, the first
// kMaxRegisterValues or kMaxCoilValues of them; " more=N" follows when the
// request held N more. outcome is answered, exception=N (the slave's or
// the gateway's exception code), timeout, refused (readonly or writers=) or
// sent (a broadcast, which no slave answers).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrel::audit {

inline constexpr std::size_t kMaxRegisterValues = 16;
inline constexpr std::size_t kMaxCoilValues = 128;

struct AuditRecord {
  enum class Values { kNone, kRegisters, kCoils };
  enum class Outcome { kAnswered, kException, kTimeout, kRefused, kSent };

  std::chrono::system_clock::time_point when;
  std::string master_address;  // IPv6 without brackets
  std::uint16_t master_port = 0;
  std::int32_t entry = 0;  // the table's entry number
  std::uint16_t port = 0;  // the entry's incoming port
  std::uint8_t unit = 0;
  std::uint8_t function = 0;
  std::optional<std::uint16_t> address;
  std::optional<std::uint16_t> quantity;
  Values values_kind = Values::kNone;
  // Every value the request carried; coils as 0 or 1. The line keeps the
  // first ones and counts the rest.
  std::vector<std::uint16_t> values;
  Outcome outcome = Outcome::kAnswered;
  std::uint8_t exception_code = 0;  // kException only
};

// The time as the line writes it: 2025-01-31T13:05:07.123Z
std::string AuditTimeText(std::chrono::system_clock::time_point when);

// What a request's PDU (function code first) says of itself: the function,
// the first address, the quantity and the values it writes, as far as the
// PDU holds them. Functions other than 5, 6, 15, 16, 22 and 23 carry only
// their code. FC 22 writes its AND and OR masks as two registers; FC 23
// its write part.
void DescribeRequest(AuditRecord& record, std::span<const std::uint8_t> pdu);

// The line, without its line break.
std::string AuditLine(const AuditRecord& record);

}  // namespace ostrel::audit
