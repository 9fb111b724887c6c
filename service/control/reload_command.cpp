#include "control/reload_command.h"

#include "control/control_requests.h"
#include "control/status_command.h"
#include "platform/control_client.h"

#include <chrono>
#include <ostream>

namespace ostrel::control {

namespace {

// Opening a table's worth of listeners and serial ports takes a moment; a
// slow driver may take seconds per port.
constexpr std::chrono::seconds kReloadTimeout{60};

std::string EndpointText(const nlohmann::json& item) {
  if (!item.is_object()) return "?";
  std::string text;
  if (item.value("what", "") == "serial") {
    text = "serial port " + item.value("device", "?");
    const std::string settings = item.value("settings", "");
    if (!settings.empty()) text += " at " + settings;
  } else {
    text = "listener on port " + (item.contains("port") ? item["port"].dump() : "?");
  }
  if (item.contains("reason") && item["reason"].is_string()) text += ": " + item["reason"].get<std::string>();
  return text;
}

std::size_t CountOf(const nlohmann::json& result, const char* list) {
  return result.contains(list) && result[list].is_array() ? result[list].size() : 0;
}

}  // namespace

std::string ReloadText(const nlohmann::json& result) {
  std::string text = "Applied: opened " + std::to_string(CountOf(result, "opened")) + ", closed " +
                     std::to_string(CountOf(result, "closed")) + ", changed " +
                     std::to_string(CountOf(result, "changed")) + ", kept " + std::to_string(CountOf(result, "kept")) +
                     ", failed " + std::to_string(CountOf(result, "failed"));
  if (result.contains("clients_closed") && result["clients_closed"].is_number_unsigned()) {
    text += "; clients closed: " + result["clients_closed"].dump();
  }
  text += "\n";
  for (const char* list : {"opened", "closed", "changed", "failed"}) {
    if (CountOf(result, list) == 0) continue;
    for (const auto& item : result[list]) text += std::string("  ") + list + " " + EndpointText(item) + "\n";
  }
  return text;
}

int RunReloadCommand(bool json, std::ostream& out, std::ostream& err) {
  const auto call = platform::CallService({std::string(kReloadVerb)}, kReloadTimeout);
  switch (call.outcome) {
    case platform::CallOutcome::kNotRunning:
      err << call.message << "\n";
      return kStatusNotRunning;
    case platform::CallOutcome::kAccessDenied:
    case platform::CallOutcome::kFailed:
      err << call.message << "\n";
      return kStatusUnknown;
    case platform::CallOutcome::kAnswered:
      break;
  }
  if (!call.answer.Ok()) {
    const Error& error = call.answer.Failure();
    if (error.code == ErrorCode::kTableUnreadable) {
      err << "the table was not applied, nothing changed: " << error.message << "\n";
      return kReloadTableUnreadable;
    }
    err << "the service refused the request: " << error.message << "\n";
    return kStatusUnknown;
  }
  const nlohmann::json& result = call.answer.Result();
  if (json) {
    out << result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    out << ReloadText(result);
  }
  return CountOf(result, "failed") == 0 ? kReloadApplied : kReloadWithFailures;
}

}  // namespace ostrel::control
