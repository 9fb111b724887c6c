/*
 * Asks the service for its status and prints it in the form chosen, with an exit code that says
 * how the asking went. RunStatusCommand makes the call, sends failures through one local helper
 * and builds the whole output before printing. StatusText words the service's own lines and then,
 * through EntryText, a block per entry, which the listener, serial, counter and client helpers
 * fill in. The helpers share no state: they take JSON and return text, so the order of appending
 * is the order on screen.
 */
#include "control/status_command.h"

#include "control/answer_text.h"
#include "control/control_requests.h"
#include "control/status_prometheus.h"
#include "modbus/line_counters.h"
#include "control/control_client.h"
#include "table_file.h"
#include "control/status_keys.h"

#include <chrono>
#include <ostream>

namespace ostrel::control {

namespace keys = status_keys;

namespace {

constexpr std::chrono::seconds kStatusTimeout{10};

// Units change at ten times their size, so small sizes keep their digits: 10239 stays 10239 B,
// 10240 becomes 10 KiB, and 10485760 becomes 10 MiB. Division cuts the rest off, so 20479 gives 19
// KiB. A value that is no unsigned integer gives a question mark.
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
  const std::string port = Count(Field(listener, keys::kPort));
  if (Text(Field(listener, keys::kState)) == "listening") {
    std::string text = "listening on " + port;
    // What the rules say, only where there are any: a listener without
    // them reads as it always did.
    const std::string address = Text(Field(listener, keys::kAddress), "0.0.0.0");
    if (address != "0.0.0.0") text += " at " + address;
    // The counts are compared in their printed form; 0 and the question mark both leave the allow
    // list out.
    if (Count(Field(listener, keys::kAllow)) != "0" && Count(Field(listener, keys::kAllow)) != "?") {
      text += ", allow list of " + Count(Field(listener, keys::kAllow)) + ", refused " +
              Count(Field(listener, keys::kRefusedByAddress));
    }
    if (!Text(Field(listener, keys::kRule), "").empty()) {
      text += ", " + Text(Field(listener, keys::kRule)) + " (over the limit " +
              Count(Field(listener, keys::kRefusedOverLimit)) + ", replaced " +
              Count(Field(listener, keys::kReplaced)) + ", idle " + Count(Field(listener, keys::kClosedIdle)) + ")";
    }
    return text;
  }
  return "port " + port + " failed: " + Text(Field(listener, keys::kReason));
}

std::string SerialText(const nlohmann::json& serial) {
  const std::string state = Text(Field(serial, keys::kState));
  if (state == "open") return "open at " + Text(Field(serial, keys::kSettings));
  if (state == "lost") {
    return "lost since " + Text(Field(serial, keys::kSince)) + ", retrying: " + Text(Field(serial, keys::kReason));
  }
  // Reached for every state but open and lost, so an unknown one also reads as failed.
  return "failed: " + Text(Field(serial, keys::kReason));
}

std::string ClientsText(const char* what, const nlohmann::json& clients) {
  // Without an array the result is empty; otherwise each client's text ends in a line break, so
  // EntryText can append the result as it is.
  if (!clients.is_array()) return {};
  std::string text;
  for (const auto& client : clients) {
    text += std::string("  ") + what + " " + Text(Field(client, keys::kAddress)) + ":" +
            Count(Field(client, keys::kPort)) + " since " + Text(Field(client, keys::kSince)) + ": " +
            Count(Field(client, keys::kBytesFrom)) + " bytes from, " + Count(Field(client, keys::kBytesTo)) + " to, " +
            Count(Field(client, keys::kQueuedBytes)) + " queued\n";
  }
  return text;
}

// Builds the block from top to bottom. The parts that only some entries have (server side, serial
// port, gateway, last error) appear when their field is an object, so no separate entry type is
// consulted; the heading, the listener and the client byte counts are written for every entry.
std::string EntryText(const nlohmann::json& entry) {
  std::string text = "Entry " + Count(Field(entry, keys::kEntry)) + ": " + Text(Field(entry, keys::kLine)) + "\n";
  text += "  listener: " + ListenerText(Field(entry, keys::kListener)) + "\n";
  if (Field(entry, keys::kServerListener).is_object()) {
    text += "  server side: " + ListenerText(Field(entry, keys::kServerListener)) + "\n";
  }
  if (Field(entry, keys::kSerial).is_object()) {
    text += "  serial port: " + SerialText(Field(entry, keys::kSerial));
    text += " (lost " + Count(Field(entry, keys::kSerialLosses)) + " times, reopened " +
            Count(Field(entry, keys::kSerialReopens)) + ")\n";
  }
  const auto& modbus = Field(entry, keys::kModbus);
  if (modbus.is_object()) {
    text += "  modbus-" + Text(Field(modbus, keys::kMode)) + " gateway line: " + Counters(modbus) + ", guarded " +
            Count(Field(modbus, keys::kGuarded)) + ", unframed " + Count(Field(modbus, keys::kUnframed)) +
            ", discarded " + Count(Field(modbus, keys::kDiscarded)) + ", queued " +
            Size(Field(modbus, keys::kQueuedBytes)) + "\n";
    text += "  this entry's clients: " + Counters(Field(modbus, keys::kEntry)) + "\n";
    // Shown only once a write was refused; the masters follow on the same line, so the line break
    // is added after the loop.
    if (Count(Field(modbus, keys::kRefusedWrites)) != "0" && Count(Field(modbus, keys::kRefusedWrites)) != "?") {
      text += "  writes refused: " + Count(Field(modbus, keys::kRefusedWrites));
      const auto& by_master = Field(modbus, keys::kRefusedWritesByMaster);
      if (by_master.is_array()) {
        for (const auto& m : by_master)
          text += ", " + Text(Field(m, keys::kAddress)) + " " + Count(Field(m, keys::kRefused));
      }
      text += "\n";
    }
    if (Field(modbus, keys::kUnitsServed).is_string()) {
      text += "  units served: " + Text(Field(modbus, keys::kUnitsServed)) +
              "; requests to ids no entry of the port serves: " + Count(Field(modbus, keys::kUnclaimed)) + "\n";
    }
    const auto& units = Field(modbus, keys::kUnits);
    if (units.is_array()) {
      for (const auto& unit : units) {
        // The type is tested first, because get throws when the value is no boolean, and
        // RunStatusCommand would then discard the whole answer.
        const bool quarantined =
            Field(unit, keys::kInQuarantine).is_boolean() && Field(unit, keys::kInQuarantine).get<bool>();
        // A unit numbered 17 on the line that masters address as 3 reads: unit 17 (the masters'
        // 3).
        const std::string master = Field(unit, keys::kMasterUnit).is_number()
                                       ? " (the masters' " + Count(Field(unit, keys::kMasterUnit)) + ")"
                                       : "";
        text += "  unit " + Count(Field(unit, keys::kUnit)) + master + (quarantined ? " (in quarantine)" : "") + ": " +
                Counters(unit) + "\n";
      }
    }
  }
  text += "  bytes: " + Count(Field(entry, keys::kBytesFromClients)) + " from clients, " +
          Count(Field(entry, keys::kBytesToClients)) + " to clients\n";
  // Tests the same field as the server side line above, so the two lines appear together or not at
  // all.
  if (Field(entry, keys::kServerListener).is_object()) {
    text += "  server side bytes: " + Count(Field(entry, keys::kServerBytesFromClients)) + " from clients, " +
            Count(Field(entry, keys::kServerBytesToClients)) + " to clients\n";
  }
  const auto& last_error = Field(entry, keys::kLastError);
  if (last_error.is_object()) {
    text += "  last error: " + Text(Field(last_error, keys::kTime)) + " " + Text(Field(last_error, keys::kText)) + "\n";
  }
  text += ClientsText("client", Field(entry, keys::kClients));
  text += ClientsText("server client", Field(entry, keys::kServerClients));
  return text;
}

}  // namespace

std::string StatusText(const nlohmann::json& status) {
  const auto& service = Field(status, keys::kService);
  std::string text = "ostrel " + Text(Field(service, keys::kVersion)) + ", running since " +
                     Text(Field(service, keys::kStarted)) + "\n";
  text += "Table: " + Text(Field(service, keys::kTable));
  const auto& loaded = Field(service, keys::kTableLoaded);
  // A load time that is no string is worded as a table file that was not found.
  text += loaded.is_string() ? ", read " + Text(loaded) : std::string(", none found");
  text += "\n";
  text += "Clients: " + Count(Field(service, keys::kClients));
  text += "; queues hold " + Size(Field(service, keys::kQueuedBytes)) + " of " +
          Size(Field(service, keys::kQueueBudget)) + "\n";
  const auto& entries = Field(status, keys::kEntries);
  if (!entries.is_array()) return text;
  for (const auto& entry : entries) {
    text += '\n';
    text += EntryText(entry);
  }
  return text;
}

int RunStatusCommand(StatusForm form, std::ostream& out, std::ostream& err) {
  const auto call = platform::CallService({std::string(kStatusVerb)}, kStatusTimeout);
  // The single way out without a status: the reason goes to err, the Prometheus form also gets its
  // down text on out, and the given code becomes the exit code. The text and JSON forms leave out
  // empty.
  const auto none = [&](const std::string& why, int code) {
    err << Printable(why) << "\n";
    if (form == StatusForm::kPrometheus) out << PrometheusDown();
    return code;
  };
  switch (call.outcome) {
    case platform::CallOutcome::kNotRunning:
      return none(call.message, kStatusNotRunning);
    // Neither outcome shows that the service is down, so both give kStatusUnknown, 4, and not 3.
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
  // nlohmann throws when a value is read as a type it does not have; the command then ends like
  // one that got no usable answer, with code 4.
  try {
    switch (form) {
      case StatusForm::kText:
        // Only the text form gets the note made from the service's table path and this program's
        // own; in the JSON form extra text would break the parsing.
        text = OtherTableNote(Field(Field(call.answer.Result(), keys::kService), keys::kTable), TablePath()) +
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
