// `ostrel /status` and `/status /json`: asks the running service and prints
// its state, as text for a person or as JSON for a program.
#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>

namespace ostrel::control {

// The exit codes of an init script's status action.
inline constexpr int kStatusRunning = 0;
inline constexpr int kStatusNotRunning = 3;
inline constexpr int kStatusUnknown = 4;  // access denied, or no usable answer

// Prints the status to out, or why there is none to err; returns the exit code.
int RunStatusCommand(bool json, std::ostream& out, std::ostream& err);

// The text form of a status snapshot (see status_snapshot.h).
std::string StatusText(const nlohmann::json& status);

}  // namespace ostrel::control
