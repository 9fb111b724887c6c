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
// The entry of the status whose line is line; null when there is none.
nlohmann::json EntryWithLine(const nlohmann::json& status, const std::string& line);

}  // namespace ostrel::test
