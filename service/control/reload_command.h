// `ostrel /reload`: asks the running service to read its table again and
// apply it, waits for the outcome and prints it.
#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>

namespace ostrel::control {

inline constexpr int kReloadApplied = 0;
inline constexpr int kReloadTableUnreadable = 1;  // nothing changed
inline constexpr int kReloadWithFailures = 2;     // applied; some endpoints failed
// As /status: 3 when the service does not run, 4 when the outcome is unknown.

int RunReloadCommand(bool json, std::ostream& out, std::ostream& err);

// The text form of a reload's result (see reload_report.h).
std::string ReloadText(const nlohmann::json& result);

}  // namespace ostrel::control
