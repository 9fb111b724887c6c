// What `ostrel /status` shows: a snapshot of the running service, taken on
// its own thread and sent whole as JSON. The client words it (text, JSON,
// or further forms), so the service keeps no presentation of its own and a
// new form needs no new request.
//
// Times are UTC in ISO 8601 ("2026-12-15T18:07:17Z"); counters are
// cumulative since the service started.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace ostrel::control {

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

struct StatusSnapshot {
  ServiceStatus service;
};

std::string TimeText(WallTime time);

nlohmann::json ToJson(const StatusSnapshot& snapshot);

}  // namespace ostrel::control
