// The running service's state as a test sees it: `/status /json` asked over
// its control channel, every wait bounded.
#pragma once

#include "ostrel_process.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace ostrel::test {

// The status result, or nullopt when the service gave none.
std::optional<nlohmann::json> StatusOf(const OstrelProcess& service);
// Asks until condition holds of the status, for at most timeout; returns the
// last status seen (null when none came).
nlohmann::json WaitForStatus(const OstrelProcess& service, const std::function<bool(const nlohmann::json&)>& condition,
                             std::chrono::milliseconds timeout = 10s);
struct ReloadOutcome {
  int exit_code;
  nlohmann::json result;  // null when the command printed none
  std::string error;
};
// `ostrel /reload /json` asked of service, the command run from a folder of
// its own.
ReloadOutcome ReloadOf(const OstrelProcess& service);

// What a fresh start on a table shows of each entry (states, ports, settings,
// reasons of failures, Modbus modes), without the counters, clients and
// times that only history gives.
nlohmann::json EntryShapes(const nlohmann::json& status);

// The entry of the status whose line is line; null when there is none.
nlohmann::json EntryWithLine(const nlohmann::json& status, const std::string& line);

}  // namespace ostrel::test
