#include "control/status_command.h"

#include "control/answer_text.h"
#include "control/control_requests.h"
#include "control/status_prometheus.h"
#include "modbus/line_counters.h"
#include "control/control_client.h"
#include "table_file.h"

#include <chrono>
#include <ostream>

namespace ostrel::control {

namespace {

constexpr std::chrono::seconds kStatusTimeout{10};

std::string Size(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return "?";
  const auto bytes = value.get<std::uint64_t>();
  if (bytes < 10 * 1024) return std::to_string(bytes) + " B";
  if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// Every counter of a gateway line, a unit or an entry, by its name.
std::string Counters(const nlohmann::json& counters) {
  std::string text;
  for (const auto& field : modbus::kCounterFields) {
    if (!text.empty()) text += ", ";
    text += std::string(field.key) + " " + Count(Field(counters, field.key));
  }
  return text;
}

std::string ListenerText(const nlohmann::json& listener) {
  const std::string port = Count(Field(listener, "port"));
  if (Text(Field(listener, "state")) == "listening") {
    std::string text = "listening on " + port;
    // What the rules say, only where there are any: a listener without
    // them reads as it always did.
    const std::string address = Text(Field(listener, "address"), "0.0.0.0");
    if (address != "0.0.0.0") text += " at " + address;
    if (Count(Field(listener, "allow")) != "0" && Count(Field(listener, "allow")) != "?") {
      text += ", allow list of " + Count(Field(listener, "allow")) + ", refused " +
              Count(Field(listener, "refused_by_address"));
    }
    if (!Text(Field(listener, "rule"), "").empty()) {
      text += ", " + Text(Field(listener, "rule")) + " (over the limit " + Count(Field(listener, "refused_over_limit")) +
              ", replaced " + Count(Field(listener, "replaced")) + ", idle " + Count(Field(listener, "closed_idle")) +
              ")";
    }
    return text;
  }
  return "port " + port + " failed: " + Text(Field(listener, "reason"));
}

std::string SerialText(const nlohmann::json& serial) {
  const std::string state = Text(Field(serial, "state"));
  if (state == "open") return "open at " + Text(Field(serial, "settings"));
  if (state == "lost") {
    return "lost since " + Text(Field(serial, "since")) + ", retrying: " + Text(Field(serial, "reason"));
  }
  return "failed: " + Text(Field(serial, "reason"));
}

std::string ClientsText(const char* what, const nlohmann::json& clients) {
  if (!clients.is_array()) return {};
  std::string text;
  for (const auto& client : clients) {
    text += std::string("  ") + what + " " + Text(Field(client, "address")) + ":" + Count(Field(client, "port")) +
            " since " + Text(Field(client, "since")) + ": " + Count(Field(client, "bytes_from")) + " bytes from, " +
            Count(Field(client, "bytes_to")) + " to, " + Count(Field(client, "queued_bytes")) + " queued\n";
  }
  return text;
}

std::string EntryText(const nlohmann::json& entry) {
  std::string text = "Entry " + Count(Field(entry, "entry")) + ": " + Text(Field(entry, "line")) + "\n";
  text += "  listener: " + ListenerText(Field(entry, "listener")) + "\n";
  if (Field(entry, "server_listener").is_object()) {
    text += "  server side: " + ListenerText(Field(entry, "server_listener")) + "\n";
  }
  if (Field(entry, "serial").is_object()) {
    text += "  serial port: " + SerialText(Field(entry, "serial"));
    text += " (lost " + Count(Field(entry, "serial_losses")) + " times, reopened " +
            Count(Field(entry, "serial_reopens")) + ")\n";
  }
  const auto& modbus = Field(entry, "modbus");
  if (modbus.is_object()) {
    text += "  modbus-" + Text(Field(modbus, "mode")) + " gateway line: " + Counters(modbus) +
            ", guarded " + Count(Field(modbus, "guarded")) + ", unframed " + Count(Field(modbus, "unframed")) +
            ", discarded " + Count(Field(modbus, "discarded")) + ", queued " + Size(Field(modbus, "queued_bytes")) +
            "\n";
    text += "  this entry's clients: " + Counters(Field(modbus, "entry")) + "\n";
    if (Count(Field(modbus, "refused_writes")) != "0" && Count(Field(modbus, "refused_writes")) != "?") {
      text += "  writes refused: " + Count(Field(modbus, "refused_writes"));
      const auto& by_master = Field(modbus, "refused_writes_by_master");
      if (by_master.is_array()) {
        for (const auto& m : by_master) text += ", " + Text(Field(m, "address")) + " " + Count(Field(m, "refused"));
      }
      text += "\n";
    }
    if (Field(modbus, "units_served").is_string()) {
      text += "  units served: " + Text(Field(modbus, "units_served")) +
              "; requests to ids no entry of the port serves: " + Count(Field(modbus, "unclaimed")) + "\n";
    }
    const auto& units = Field(modbus, "units");
    if (units.is_array()) {
      for (const auto& unit : units) {
        const bool quarantined = Field(unit, "in_quarantine").is_boolean() && Field(unit, "in_quarantine").get<bool>();
        const std::string master =
            Field(unit, "master_unit").is_number() ? " (the masters' " + Count(Field(unit, "master_unit")) + ")" : "";
        text += "  unit " + Count(Field(unit, "unit")) + master + (quarantined ? " (in quarantine)" : "") + ": " +
                Counters(unit) + "\n";
      }
    }
  }
  text += "  bytes: " + Count(Field(entry, "bytes_from_clients")) + " from clients, " +
          Count(Field(entry, "bytes_to_clients")) + " to clients\n";
  if (Field(entry, "server_listener").is_object()) {
    text += "  server side bytes: " + Count(Field(entry, "server_bytes_from_clients")) + " from clients, " +
            Count(Field(entry, "server_bytes_to_clients")) + " to clients\n";
  }
  const auto& last_error = Field(entry, "last_error");
  if (last_error.is_object()) {
    text += "  last error: " + Text(Field(last_error, "time")) + " " + Text(Field(last_error, "text")) + "\n";
  }
  text += ClientsText("client", Field(entry, "clients"));
  text += ClientsText("server client", Field(entry, "server_clients"));
  return text;
}

}  // namespace

std::string StatusText(const nlohmann::json& status) {
  const auto& service = Field(status, "service");
  std::string text = "ostrel " + Text(Field(service, "version")) + ", running since " + Text(Field(service, "started")) + "\n";
  text += "Table: " + Text(Field(service, "table"));
  const auto& loaded = Field(service, "table_loaded");
  text += loaded.is_string() ? ", read " + Text(loaded) : std::string(", none found");
  text += "\n";
  text += "Clients: " + Count(Field(service, "clients"));
  text += "; queues hold " + Size(Field(service, "queued_bytes")) + " of " + Size(Field(service, "queue_budget")) + "\n";
  const auto& entries = Field(status, "entries");
  if (!entries.is_array()) return text;
  for (const auto& entry : entries) {
    text += '\n';
    text += EntryText(entry);
  }
  return text;
}

int RunStatusCommand(StatusForm form, std::ostream& out, std::ostream& err) {
  const auto call = platform::CallService({std::string(kStatusVerb)}, kStatusTimeout);
  const auto none = [&](const std::string& why, int code) {
    err << Printable(why) << "\n";
    if (form == StatusForm::kPrometheus) out << PrometheusDown();
    return code;
  };
  switch (call.outcome) {
    case platform::CallOutcome::kNotRunning:
      return none(call.message, kStatusNotRunning);
    case platform::CallOutcome::kAccessDenied:
    case platform::CallOutcome::kFailed:
      return none(call.message, kStatusUnknown);
    case platform::CallOutcome::kAnswered:
      break;
  }
  if (!call.answer.Ok()) {
    return none("the service refused the request: " + call.answer.Failure().message, kStatusUnknown);
  }
  // Worded whole before anything is printed: an answer that cannot be
  // worded leaves no half of itself behind.
  std::string text;
  try {
    switch (form) {
      case StatusForm::kText:
        text = OtherTableNote(Field(Field(call.answer.Result(), "service"), "table"), TablePath()) +
               StatusText(call.answer.Result());
        break;
      case StatusForm::kJson:
        text = PrintableJson(call.answer.Result()) + "\n";
        break;
      case StatusForm::kPrometheus:
        text = StatusPrometheus(call.answer.Result());
        break;
    }
  } catch (const nlohmann::json::exception& e) {
    return none(std::string("the answer cannot be read: ") + e.what(), kStatusUnknown);
  }
  out << text;
  return kStatusRunning;
}

}  // namespace ostrel::control
