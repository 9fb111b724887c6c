// `ostrel /status`, `/status /json` and `/status /prometheus`: asks the
// running service and prints its state, as text for a person, as JSON for a
// program, or as metrics for a monitoring system.
#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>

namespace ostrel::control {

// The exit codes of an init script's status action.
inline constexpr int kStatusRunning = 0;
inline constexpr int kStatusNotRunning = 3;
inline constexpr int kStatusUnknown = 4;  // access denied, or no usable answer

enum class StatusForm { kText, kJson, kPrometheus };

// Prints the status to out, or why there is none to err; returns the exit
// code. The Prometheus form prints ostrel_up 0 when there is no status, so
// that what it leaves in a file never claims a service that did not answer.
int RunStatusCommand(StatusForm form, std::ostream& out, std::ostream& err);

// The text form of a status snapshot (see status_snapshot.h).
std::string StatusText(const nlohmann::json& status);

}  // namespace ostrel::control
