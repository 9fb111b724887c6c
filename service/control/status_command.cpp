#include "control/status_command.h"

#include "control/control_requests.h"
#include "platform/control_client.h"

#include <chrono>
#include <ostream>

namespace ostrel::control {

namespace {

constexpr std::chrono::seconds kStatusTimeout{10};

std::string Text(const nlohmann::json& value, const char* absent = "?") {
  return value.is_string() ? value.get<std::string>() : absent;
}

std::string Size(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return "?";
  const auto bytes = value.get<std::uint64_t>();
  if (bytes < 10 * 1024) return std::to_string(bytes) + " B";
  if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

std::string StatusText(const nlohmann::json& status) {
  static const nlohmann::json kNone = nlohmann::json::object();
  const auto& service = status.contains("service") ? status["service"] : kNone;
  const auto field = [&](const char* name) -> const nlohmann::json& {
    return service.contains(name) ? service[name] : kNone;
  };
  std::string text = "ostrel " + Text(field("version")) + ", running since " + Text(field("started")) + "\n";
  text += "Table: " + Text(field("table"));
  text += field("table_loaded").is_string() ? ", read " + Text(field("table_loaded")) : std::string(", none found");
  text += "\n";
  const auto& clients = field("clients");
  text += "Clients: " + (clients.is_number_unsigned() ? std::to_string(clients.get<std::uint64_t>()) : "?");
  text += "; queues hold " + Size(field("queued_bytes")) + " of " + Size(field("queue_budget")) + "\n";
  return text;
}

int RunStatusCommand(bool json, std::ostream& out, std::ostream& err) {
  const auto call = platform::CallService({std::string(kStatusVerb)}, kStatusTimeout);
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
    err << "the service refused the request: " << call.answer.Failure().message << "\n";
    return kStatusUnknown;
  }
  if (json) {
    out << call.answer.Result().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    out << StatusText(call.answer.Result());
  }
  return kStatusRunning;
}

}  // namespace ostrel::control
