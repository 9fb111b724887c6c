// What `ostrel /status` shows: a snapshot of the running service, taken on
// its own thread and sent whole as JSON. The client words it (text, JSON,
// or further forms), so the service keeps no presentation of its own and a
// new form needs no new request.
//
// Times are UTC in ISO 8601 ("2026-12-15T18:07:17Z"); counters are
// cumulative since the service started and live with the endpoint they
// count, so that one kept through a reload goes on counting.
#pragma once

#include "unit_range.h"
#include "modbus/line_counters.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

using WallTime = std::chrono::system_clock::time_point;

struct ServiceStatus {
  std::string version;
  WallTime started;
  std::string table_path;  // UTF-8 on every system
  // When the table was last read; none while no table file was there.
  std::optional<WallTime> table_loaded;
  std::size_t clients = 0;  // client connections of every listener
  // Memory that the queues of every target hold, and their budget.
  std::size_t queued_bytes = 0;
  std::size_t queue_budget = 0;
};

struct ClientStatus {
  std::string address;
  std::uint16_t port = 0;
  WallTime since;
  std::uint64_t bytes_from = 0;  // read from the client
  std::uint64_t bytes_to = 0;    // handed to the system for it
  std::size_t queued_bytes = 0;  // waiting in its queue
};

struct ListenerStatus {
  std::uint16_t port = 0;
  std::optional<std::string> failure;  // none while listening
  // While listening: the address it listens on, the allow list's length
  // (0: everyone), its client rules as the Target writes them ("" for every
  // client, every byte), and the clients its rules closed.
  std::string address;
  std::size_t allow = 0;
  std::string rule;
  std::uint64_t refused_by_address = 0;  // at accept: not on the allow list
  std::uint64_t refused_over_limit = 0;  // at accept: maxclients connected
  std::uint64_t replaced = 0;            // exclusive: closed for a newcomer
  std::uint64_t closed_idle = 0;
  std::uint64_t closed_no_longer_admitted = 0;  // by a reload's allow list
};

struct SerialStatus {
  enum class State { kOpen, kLost, kFailed };
  State state = State::kFailed;
  std::string settings;                // the line it runs at, while open
  std::optional<WallTime> lost_since;  // while lost
  std::string reason;                  // why lost or failed
};

// A gateway entry's mode, its own requests and its line's counters, which
// every gateway entry on the line shares.
struct ModbusStatus {
  std::string mode;  // "rtu" or "tcp"
  modbus::TransactionCounters line;
  modbus::TransactionCounters entry;  // of this entry's own clients
  std::vector<std::pair<int, modbus::TransactionCounters>> units;  // those with a count, by unit id
  std::vector<int> units_in_quarantine;                             // now, by unit id
  std::uint64_t guarded = 0;    // line bytes dropped while it was held quiet
  std::uint64_t unframed = 0;   // runs of client bytes that framed no request
  std::uint64_t discarded = 0;  // client bytes in those runs
  std::size_t queued_bytes = 0;
  // Requests other than reads this entry refused (readonly, writers=), and
  // by master address, for the first addresses that were refused.
  std::uint64_t refused_writes = 0;
  std::vector<std::pair<std::string, std::uint64_t>> refused_writes_by_master;
  // An entry of a port shared by unit ids: its units= (the line's units it
  // serves are shown with the masters' ids beside), and the port's requests
  // for ids no entry of it serves.
  std::optional<UnitRange> served;
  std::uint64_t unclaimed = 0;
};

struct LastError {
  WallTime time;
  std::string text;
};

struct EntryStatus {
  std::int32_t entry = 0;  // its number in the running table
  std::string line;        // as the table holds it, without its line end
  std::int32_t incoming_port = 0;
  std::int32_t kind = 0;
  std::string target;  // field 4 as it stands
  ListenerStatus listener;
  std::optional<ListenerStatus> server_listener;  // kind 2
  std::optional<SerialStatus> serial;             // kind 1
  std::optional<ModbusStatus> modbus;             // kind 1 in a gateway mode
  std::uint64_t bytes_from_clients = 0;
  std::uint64_t bytes_to_clients = 0;
  std::uint64_t serial_losses = 0;
  std::uint64_t serial_reopens = 0;
  std::optional<LastError> last_error;
  std::vector<ClientStatus> clients;  // of the incoming port
  // A TCP entry's server side: the clients of its second port, apart.
  std::uint64_t server_bytes_from_clients = 0;
  std::uint64_t server_bytes_to_clients = 0;
  std::vector<ClientStatus> server_clients;
};

struct StatusSnapshot {
  ServiceStatus service;
  std::vector<EntryStatus> entries;
};

std::string TimeText(WallTime time);

nlohmann::json ToJson(const StatusSnapshot& snapshot);

}  // namespace ostrel
