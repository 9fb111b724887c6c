// One event of the live trace, as the service sends it and its readers (the
// command-line client, the configurator) take it: a JSON object on one line.
//
//   chunk        bytes a raw entry relayed, one way
//   transaction  one request of a master through a gateway entry, with its
//                answer and what the gateway did with it
//   line         bytes a gateway's line gave that answered nothing
//   missed       events this reader did not get, having fallen behind
//
// Every object has "t" (microseconds since 1970-01-01 UTC) and "kind"; all
// but missed also "entry" (its number in the table, from 1) and "port" (its
// incoming port). Bytes go as lower-case hex. The fields of each kind are
// in trace_event.cpp's Encode; a reader ignores fields it does not know.
#pragma once

#include "modbus/modbus_mode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel::trace {

using Bytes = std::vector<std::uint8_t>;

struct Endpoint {
  std::string address;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// kIn: from a client of the entry's incoming port to its line or server
// side; kOut: from there to the incoming port's clients.
enum class Direction { kIn, kOut };

struct Chunk {
  Direction direction = Direction::kIn;
  // The connection it was read from; none when it came from a serial line.
  std::optional<Endpoint> client;
  Bytes bytes;
  // The chunk's length, when only its first bytes are carried.
  std::optional<std::uint64_t> size;
  bool operator==(const Chunk&) const = default;
};

// What became of a request, from the master's side.
enum class Outcome {
  kAnswered,     // the slave's answer went to the master, exceptions included
  kTimeout,      // no good answer in time, retries included
  kBroadcast,    // sent to unit 0, which answers nothing
  kQuarantined,  // answered at once: the unit is held back after timeouts
  kFailedFast,   // answered at once: the line's device is away
  kRefused,      // a unit id the line does not serve
  kReplaced,     // an RTU master asked again before this one went out
  kSuperseded,   // its answer came after its RTU master had asked again
  kDropped,      // its master went before it was sent
  kOrphaned,     // its answer came after its master had gone
};

struct Transaction {
  ModbusMode framing = ModbusMode::kTcp;
  Endpoint master;
  std::uint16_t transaction_id = 0;  // Modbus TCP's, as the master sent it
  std::uint8_t unit = 0;
  Bytes request;  // the PDU: function code first
  Bytes answer;   // the PDU the master was given; empty when none
  // From the master's request to its going out on the line, and from then
  // to the answer's end (or the timeout's).
  std::uint32_t queued_us = 0;
  std::uint32_t line_us = 0;
  std::uint32_t retries = 0;
  Outcome outcome = Outcome::kAnswered;
  bool operator==(const Transaction&) const = default;
};

enum class LineNoteKind {
  kNoise,  // bytes that were no answer
  kStale,  // a whole answer that did not answer the request in flight, dropped
};

struct LineNote {
  LineNoteKind what = LineNoteKind::kNoise;
  Bytes bytes;
  bool operator==(const LineNote&) const = default;
};

struct Missed {
  std::uint64_t count = 0;
  bool operator==(const Missed&) const = default;
};

struct Event {
  std::int64_t time_us = 0;
  std::uint32_t entry = 0;  // 0 only for Missed
  std::uint16_t port = 0;
  std::variant<Chunk, Transaction, LineNote, Missed> body;
  bool operator==(const Event&) const = default;
};

// One line of JSON, without its line break.
std::string EncodeEvent(const Event& event);

// The event of one line, or nullopt with error saying what is wrong with it.
std::optional<Event> DecodeEvent(std::string_view line, std::string& error);

std::string_view OutcomeName(Outcome outcome);

}  // namespace ostrel::trace
