// What a line has seen, in total, for each unit id and for each entry
// whose clients it serves, kept for the status report. Plain counts: the
// line is touched on one thread only. Once nothing is queued or in flight,
// for the line, each unit and each entry alike:
//
//   received = requests + refused + replaced + failed_fast + dropped
//   requests = responses + crc_errors + timeouts + broadcasts
//
// exceptions, superseded and orphaned are parts of responses.
#pragma once

#include "modbus/adu.h"

#include <array>
#include <cstdint>
#include <map>

namespace ostrel::modbus {

struct TransactionCounters {
  std::uint64_t received = 0;     // requests clients handed in, whole and well framed
  std::uint64_t refused = 0;      // to a unit id the line does not serve
  std::uint64_t replaced = 0;     // queued requests of RTU clients that a newer one replaced
  std::uint64_t failed_fast = 0;  // answered at once: the line's device is away
  std::uint64_t dropped = 0;      // still queued when their client went
  std::uint64_t requests = 0;     // sent on the line
  std::uint64_t responses = 0;    // whole answers with a good CRC, exceptions included
  std::uint64_t timeouts = 0;
  std::uint64_t crc_errors = 0;   // answers with a bad CRC, cut short, or too long
  std::uint64_t broadcasts = 0;   // sent to unit 0, which answers nothing
  std::uint64_t exceptions = 0;   // answers with the exception bit, from the slave
  std::uint64_t superseded = 0;   // answers dropped because their RTU client had asked again
  std::uint64_t orphaned = 0;     // answers read for a client that had gone
  std::uint64_t stale = 0;        // whole answers that did not answer the request in flight
  std::uint64_t noise = 0;        // bytes from the line that answered nothing

  bool operator==(const TransactionCounters&) const = default;
};

// Each counter's name in the status report (JSON key, text and metric) and
// what it counts, in the order the report shows them.
struct CounterField {
  const char* key;
  std::uint64_t TransactionCounters::*member;
  const char* help;
};
inline constexpr CounterField kCounterFields[] = {
    {"received", &TransactionCounters::received, "Requests clients handed in, whole and well framed."},
    {"refused", &TransactionCounters::refused, "Requests to a unit id the line does not serve."},
    {"replaced", &TransactionCounters::replaced, "Queued requests of RTU clients that a newer one replaced."},
    {"failed_fast", &TransactionCounters::failed_fast, "Requests failed at once while the line's device was away."},
    {"dropped", &TransactionCounters::dropped, "Requests still queued when their client went."},
    {"requests", &TransactionCounters::requests, "Requests sent on the line."},
    {"responses", &TransactionCounters::responses, "Whole answers with a good CRC, exceptions included."},
    {"timeouts", &TransactionCounters::timeouts, "Requests that got no answer in time."},
    {"crc_errors", &TransactionCounters::crc_errors, "Answers with a bad CRC, broken off or too long."},
    {"broadcasts", &TransactionCounters::broadcasts, "Requests sent to unit 0, which answers nothing."},
    {"exceptions", &TransactionCounters::exceptions, "Exception answers from slaves."},
    {"superseded", &TransactionCounters::superseded, "Answers dropped because their RTU client had asked again."},
    {"orphaned", &TransactionCounters::orphaned, "Answers read for a client that had gone."},
    {"stale", &TransactionCounters::stale, "Whole answers that did not answer the request in flight, dropped."},
    {"noise", &TransactionCounters::noise, "Bytes from the line that answered nothing."},
};

struct LineCounters {
  TransactionCounters line;
  // Indexed by unit id: 0 counts broadcasts, and noise while one was on the
  // line; 248-255 the requests refused.
  std::array<TransactionCounters, 256> units{};
  // By the entry whose clients handed the requests in (its group).
  std::map<std::uint32_t, TransactionCounters> groups;
  std::uint64_t guarded = 0;    // bytes from the line dropped while it was held quiet
  std::uint64_t unframed = 0;   // runs of client bytes that framed no request
  std::uint64_t discarded = 0;  // client bytes in those runs
};

}  // namespace ostrel::modbus
