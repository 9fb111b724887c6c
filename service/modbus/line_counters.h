// What a line has seen, in total and for each slave address, kept for the
// status report. Plain counts: the line is touched on one thread only.
#pragma once

#include "modbus/adu.h"

#include <array>
#include <cstdint>

namespace ostrel::modbus {

struct TransactionCounters {
  std::uint64_t requests = 0;    // sent on the line
  std::uint64_t responses = 0;   // whole answers with a good CRC, exceptions included
  std::uint64_t timeouts = 0;
  std::uint64_t crc_errors = 0;  // answers with a bad CRC, cut short, or too long
  std::uint64_t exceptions = 0;  // answers with the exception bit, from the slave
  std::uint64_t noise = 0;       // bytes from the line that answered nothing

  bool operator==(const TransactionCounters&) const = default;
};

struct LineCounters {
  TransactionCounters line;
  // Indexed by unit id; 0 counts broadcasts, and noise while one was on the line.
  std::array<TransactionCounters, kHighestSlave + 1> slaves{};
  std::uint64_t unframed = 0;  // requests from clients that could not be framed
  std::uint64_t refused = 0;   // requests to a unit id the line does not serve
  std::uint64_t replaced = 0;  // queued requests of RTU clients that a newer one replaced
  std::uint64_t stale = 0;     // answers dropped because their RTU client had asked again
  std::uint64_t orphaned = 0;  // answers read for a client that had gone
};

}  // namespace ostrel::modbus
