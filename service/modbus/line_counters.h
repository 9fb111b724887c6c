// What a line has seen, in total, for each unit id and for each entry
// whose clients it serves, kept for the status report. Plain counts: the
// line is touched on one thread only. Once nothing is queued or in flight,
// for the line, each unit and each entry alike:
//
//   received = requests - retries + refused + replaced + failed_fast + dropped + quarantined
//   requests = responses + crc_errors + timeouts + broadcasts
//
// exceptions, superseded and orphaned are parts of responses.
#pragma once

#include "control/status_keys.h"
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
  std::uint64_t quarantined = 0;  // answered at once: their unit was quarantined
  std::uint64_t requests = 0;     // sent on the line, each retry again
  std::uint64_t retries = 0;      // reads sent again after no good answer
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
    {control::status_keys::kReceived, &TransactionCounters::received,
     "Requests clients handed in, whole and well framed."},
    {control::status_keys::kRefused, &TransactionCounters::refused, "Requests to a unit id the line does not serve."},
    {control::status_keys::kReplaced, &TransactionCounters::replaced,
     "Queued requests of RTU clients that a newer one replaced."},
    {control::status_keys::kFailedFast, &TransactionCounters::failed_fast,
     "Requests failed at once while the line's device was away."},
    {control::status_keys::kDropped, &TransactionCounters::dropped, "Requests still queued when their client went."},
    {control::status_keys::kQuarantined, &TransactionCounters::quarantined,
     "Requests answered at once: their unit was quarantined."},
    {control::status_keys::kRequests, &TransactionCounters::requests, "Requests sent on the line, each retry again."},
    {control::status_keys::kRetries, &TransactionCounters::retries,
     "Reads sent again after a timeout or a bad answer."},
    {control::status_keys::kResponses, &TransactionCounters::responses,
     "Whole answers with a good CRC, exceptions included."},
    {control::status_keys::kTimeouts, &TransactionCounters::timeouts, "Requests that got no answer in time."},
    {control::status_keys::kCrcErrors, &TransactionCounters::crc_errors,
     "Answers with a bad CRC, broken off or too long."},
    {control::status_keys::kBroadcasts, &TransactionCounters::broadcasts,
     "Requests sent to unit 0, which answers nothing."},
    {control::status_keys::kExceptions, &TransactionCounters::exceptions, "Exception answers from slaves."},
    {control::status_keys::kSuperseded, &TransactionCounters::superseded,
     "Answers dropped because their RTU client had asked again."},
    {control::status_keys::kOrphaned, &TransactionCounters::orphaned, "Answers read for a client that had gone."},
    {control::status_keys::kStale, &TransactionCounters::stale,
     "Whole answers that did not answer the request in flight, dropped."},
    {control::status_keys::kNoise, &TransactionCounters::noise, "Bytes from the line that answered nothing."},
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
