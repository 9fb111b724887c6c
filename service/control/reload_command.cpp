#include "control/reload_command.h"

#include "control/answer_text.h"
#include "control/control_requests.h"
#include "control/status_command.h"
#include "control/control_client.h"
#include "table_file.h"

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
  // What failed, failed for an entry: the entry is what the operator mends.
  if (Field(item, "entry").is_number_integer()) text = "entry " + Count(Field(item, "entry")) + ", ";
  if (Text(Field(item, "what")) == "serial") {
    text += "serial port " + Text(Field(item, "device"));
    const std::string settings = Text(Field(item, "settings"), "");
    if (!settings.empty()) text += " at " + settings;
  } else {
    text += "listener on port " + Count(Field(item, "port"));
  }
  if (Field(item, "reason").is_string()) text += ": " + Text(Field(item, "reason"));
  return text;
}

std::size_t CountOf(const nlohmann::json& result, const char* list) {
  const auto& items = Field(result, list);
  return items.is_array() ? items.size() : 0;
}

}  // namespace

std::string ReloadText(const nlohmann::json& result) {
  // An empty table closes everything it ran: that is what it says, and the
  // operator hears it first.
  const bool empty = Field(result, "entries").is_number_unsigned() && Field(result, "entries") == 0;
  std::string text = std::string(empty ? "Applied an empty table" : "Applied") + ": opened " +
                     std::to_string(CountOf(result, "opened")) + ", closed " + std::to_string(CountOf(result, "closed")) +
                     ", changed " + std::to_string(CountOf(result, "changed")) + ", kept " +
                     std::to_string(CountOf(result, "kept")) + ", failed " + std::to_string(CountOf(result, "failed"));
  if (Field(result, "clients_closed").is_number_unsigned()) text += "; clients closed: " + Count(Field(result, "clients_closed"));
  text += "\n";
  for (const char* list : {"opened", "closed", "changed", "failed"}) {
    if (CountOf(result, list) == 0) continue;
    for (const auto& item : Field(result, list)) text += std::string("  ") + list + " " + EndpointText(item) + "\n";
  }
  return text;
}

int RunReloadCommand(bool json, std::ostream& out, std::ostream& err) {
  const auto call = platform::CallService({std::string(kReloadVerb)}, kReloadTimeout);
  switch (call.outcome) {
    case platform::CallOutcome::kNotRunning:
      err << Printable(call.message) << "\n";
      return kStatusNotRunning;
    case platform::CallOutcome::kAccessDenied:
    case platform::CallOutcome::kFailed:
      err << Printable(call.message) << "\n";
      return kStatusUnknown;
    case platform::CallOutcome::kAnswered:
      break;
  }
  if (!call.answer.Ok()) {
    const Error& error = call.answer.Failure();
    if (error.code == ErrorCode::kTableUnreadable) {
      err << "the table was not applied, nothing changed: " << Printable(error.message) << "\n";
      return kReloadTableUnreadable;
    }
    err << "the service refused the request: " << Printable(error.message) << "\n";
    return kStatusUnknown;
  }
  const nlohmann::json& result = call.answer.Result();
  std::string text;
  try {
    text = json ? PrintableJson(result) + "\n" : OtherTableNote(Field(result, "table"), TablePath()) + ReloadText(result);
  } catch (const nlohmann::json::exception& e) {
    err << "the answer cannot be read: " << e.what() << "\n";
    return kStatusUnknown;
  }
  out << text;
  return CountOf(result, "failed") == 0 ? kReloadApplied : kReloadWithFailures;
}

}  // namespace ostrel::control
