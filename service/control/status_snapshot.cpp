/*
 * Turns a snapshot of the service into the JSON a client receives, with its time points cut to
 * whole seconds of UTC text.
 */
#include "control/status_snapshot.h"

#include <ctime>

namespace ostrel::control {

std::string TimeText(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  // A four-digit year gives 20 characters and the terminating null, so 32 leave room.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

nlohmann::json ToJson(const StatusSnapshot& snapshot) {
  const ServiceStatus& s = snapshot.service;
  // The key table_loaded is present even when no table was read; its value is then null.
  nlohmann::json service = {
      {"version", s.version},
      {"started", TimeText(s.started)},
      {"table", s.table_path},
      {"table_loaded", s.table_loaded ? nlohmann::json(TimeText(*s.table_loaded)) : nlohmann::json(nullptr)},
      {"clients", s.clients},
      {"queued_bytes", s.queued_bytes},
      {"queue_budget", s.queue_budget},
  };
  return {{"service", std::move(service)}};
}

}  // namespace ostrel::control
