/*
 * Turns a status snapshot into the text format that Prometheus reads. StatusPrometheus creates one
 * Exposition and passes it through Up, ServiceFamilies and EntryFamilies, which name a family and
 * then add its samples. LabelledEntries first pairs each usable entry with the labels that
 * identify it, so the families need not work them out again. Values that are missing or of the
 * wrong type come back from Integer and EpochSeconds as nullopt and yield no sample rather than a
 * made-up zero. A family's samples must follow its Family call, before the next one.
 */
#include "control/status_prometheus.h"

#include "control/answer_text.h"
#include "modbus/line_counters.h"
#include "control/status_keys.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::control {

namespace keys = status_keys;

namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

// A label value or HELP text as the format quotes it, without control
// characters. HELP leaves a double quote alone; a label value escapes it.
std::string Escaped(std::string_view text, bool label_value) {
  // Line breaks are turned into a backslash and an n before Printable runs; the other way round,
  // Printable would meet the raw line break first. The value say "hi" becomes say \"hi\" in a
  // label and keeps its plain quotes in HELP.
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && label_value) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return Printable(out);
}

// Writes metric families one after another. A family's HELP and TYPE lines
// go out with its first sample, so that a family with no sample leaves no
// trace, and every sample of a family stays together as the format requires.
class Exposition {
 public:
  // Only stores the name and the header. If the family before had no sample, its header is still
  // waiting here and is overwritten, which is how it leaves no trace.
  void Family(std::string_view name, std::string_view type, std::string_view help) {
    name_ = name;
    header_ = "# HELP " + name_ + " " + Escaped(help, false) + "\n# TYPE " + name_ + " " + std::string(type) + "\n";
  }

  // The header is cleared after its first use, so later samples of the family add only their own
  // line. Labels port 4001 and target a with the value 7 give the name, then
  // {port="4001",target="a"} 7. The value is written as given, so callers must pass the text of a
  // number.
  void Sample(const Labels& labels, std::string_view value) {
    text_ += header_;
    header_.clear();
    text_ += name_;
    if (!labels.empty()) {
      text_ += '{';
      for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) text_ += ',';
        text_ += labels[i].first + "=\"" + Escaped(labels[i].second, true) + '"';
      }
      text_ += '}';
    }
    text_ += ' ';
    text_ += value;
    text_ += '\n';
  }

  // Moves the text out, so it can be called only on an Exposition that is given up, as in
  // std::move(out).Text().
  std::string Text() && { return std::move(text_); }

 private:
  std::string name_;
  std::string header_;
  std::string text_;
};

// An integer of the snapshot in decimal; nothing for any other value.
std::optional<std::string> Integer(const nlohmann::json& value) {
  // Unsigned is tested first because is_number_integer is true for unsigned values too, and one
  // above 9223372036854775807 would turn negative when read as int64_t.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return std::nullopt;
}

// A snapshot time ("2026-12-15T18:07:17Z") in seconds since the Unix epoch.
std::optional<std::string> EpochSeconds(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  int used = 0;
  // The %n is not counted among the seven conversions; it stores how many characters were used,
  // and comparing that with the size refuses trailing text. Hours, minutes and seconds are checked
  // here because the sum below would accept 25 hours as a day and an hour. A second of 60, a leap
  // second, passes and lands on the next minute.
  if (std::sscanf(text.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u%c%n", &year, &month, &day, &hour, &minute, &second, &zone,
                  &used) != 7 ||
      zone != 'Z' || static_cast<std::size_t>(used) != text.size() || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // Refuses days the calendar does not have, such as 2026-02-30.
  if (!date.ok()) return std::nullopt;
  // Days since the epoch plus the time of day: 1970-01-02T00:01:05Z gives 86400 + 60 + 5 = 86465.
  const auto seconds = std::chrono::sys_days{date}.time_since_epoch() + std::chrono::hours{hour} +
                       std::chrono::minutes{minute} + std::chrono::seconds{second};
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(seconds).count());
}

// The pointer leads to an element of the array given to LabelledEntries, so an Entry must not
// outlive that JSON. The labels are the base to which the families add their own.
struct Entry {
  const nlohmann::json* json;
  Labels labels;
};

// The entries that can be told apart by port and target. An entry that
// repeats an earlier one's port and target gets duplicate="2", "3", … in
// the order of the table: two series with one label set would make the
// whole file unreadable for Prometheus, and this count, unlike the entry
// number, does not change when other lines are inserted or removed.
std::vector<Entry> LabelledEntries(const nlohmann::json& entries) {
  std::vector<Entry> out;
  if (!entries.is_array()) return out;
  std::map<std::pair<std::string, std::string>, int> seen;
  for (const auto& entry : entries) {
    const auto port = Integer(Field(entry, keys::kPort));
    // Without an integer port there is no label to tell the entry by, so it is missing from every
    // family.
    if (!port) continue;
    const auto& target_field = Field(entry, keys::kTarget);
    const std::string target = target_field.is_string() ? target_field.get<std::string>() : std::string();
    Labels labels = {{"port", *port}, {"target", target}};
    // A new map value starts at 0, so the first entry of a pair gets n = 1 and no extra label;
    // three entries with port 4001 and the same target get no label, duplicate="2" and
    // duplicate="3".
    const int n = ++seen[{*port, target}];
    if (n > 1) labels.emplace_back("duplicate", std::to_string(n));
    out.push_back({&entry, std::move(labels)});
  }
  return out;
}

// Takes the labels by value, so an entry's own labels stay unchanged for the families that follow.
Labels With(Labels labels, std::string name, std::string value) {
  labels.emplace_back(std::move(name), std::move(value));
  return labels;
}

// A unit's series: its id on the line, and for an entry of a port shared by
// unit ids the id its masters use.
Labels UnitLabels(const Labels& labels, const nlohmann::json& unit, const std::string& id) {
  // A unit 17 that the masters address as 3 gets unit="17" and master_unit="3" after the entry's
  // labels; without an integer master id the second label is left out.
  Labels with = With(labels, "unit", id);
  if (const auto master = Integer(Field(unit, keys::kMasterUnit))) {
    with = With(std::move(with), "master_unit", *master);
  }
  return with;
}

// One series per state, 1 for the current one and 0 for the others, so that
// a query can both select and count entries in a state. A state this client
// does not know (a newer service) still goes out.
void States(Exposition& out, const Labels& labels, const nlohmann::json& endpoint,
            const std::vector<std::string_view>& known) {
  const auto& state_field = Field(endpoint, keys::kState);
  // An endpoint without a state string gets no series at all, not a row of zeros.
  if (!state_field.is_string()) return;
  const auto& state = state_field.get_ref<const std::string&>();
  bool listed = false;
  // For a serial port that is lost, the known names open, lost and failed give 0, 1 and 0. With a
  // state outside the list all of them give 0, and the extra series after the loop carries the 1.
  for (const auto name : known) {
    listed = listed || name == state;
    out.Sample(With(labels, "state", std::string(name)), name == state ? "1" : "0");
  }
  if (!listed) out.Sample(With(labels, "state", state), "1");
}

void ServiceFamilies(Exposition& out, const nlohmann::json& service) {
  const auto& version = Field(service, keys::kVersion);
  out.Family("ostrel_build_info", "gauge", "The version of the running ostrel service, in the label; always 1.");
  // Sample values must be numbers, so the version travels as a label on a constant 1.
  if (version.is_string()) out.Sample({{"version", version.get<std::string>()}}, "1");

  out.Family("ostrel_start_time_seconds", "gauge", "When the service started, in seconds since the Unix epoch.");
  if (const auto v = EpochSeconds(Field(service, keys::kStarted))) out.Sample({}, *v);
  out.Family("ostrel_table_load_time_seconds", "gauge",
             "When the service last read its connection table, in seconds since the Unix epoch; "
             "absent while there was no table file.");
  if (const auto v = EpochSeconds(Field(service, keys::kTableLoaded))) out.Sample({}, *v);

  out.Family("ostrel_clients", "gauge", "Client connections of every listener.");
  if (const auto v = Integer(Field(service, keys::kClients))) out.Sample({}, *v);
  out.Family("ostrel_queued_bytes", "gauge", "Memory that the queues toward every target hold, in bytes.");
  if (const auto v = Integer(Field(service, keys::kQueuedBytes))) out.Sample({}, *v);
  out.Family("ostrel_queue_budget_bytes", "gauge", "The memory the queues may hold at most, in bytes.");
  if (const auto v = Integer(Field(service, keys::kQueueBudget))) out.Sample({}, *v);
}

// A gateway counter's metric name after its family's prefix: counts of
// bytes say so.
std::string MetricName(std::string_view key) {
  return std::string(key) + (key == keys::kNoise ? "_bytes_total" : "_total");
}

// Each family loops over the entries by itself, instead of each entry going through the families,
// because a family's samples must stay together. Snapshot parts an entry lacks yield no integer,
// array or state and therefore no sample.
void EntryFamilies(Exposition& out, const std::vector<Entry>& entries) {
  out.Family("ostrel_listener_state", "gauge",
             "1 for the state the listener of the entry's incoming port is in, 0 for the others.");
  for (const auto& e : entries) States(out, e.labels, Field(*e.json, keys::kListener), {"listening", "failed"});
  out.Family("ostrel_server_listener_state", "gauge",
             "1 for the state the server-side listener of a TCP entry (on its Target's port) is in, 0 for the other.");
  for (const auto& e : entries) States(out, e.labels, Field(*e.json, keys::kServerListener), {"listening", "failed"});
  out.Family("ostrel_serial_state", "gauge",
             "1 for the state the serial port of a serial entry is in (lost: retrying), 0 for the others.");
  for (const auto& e : entries) States(out, e.labels, Field(*e.json, keys::kSerial), {"open", "lost", "failed"});

  out.Family("ostrel_entry_clients", "gauge", "Clients connected to the entry's incoming port.");
  for (const auto& e : entries) {
    const auto& clients = Field(*e.json, keys::kClients);
    // An empty list gives 0, while an entry without a list gives no sample.
    if (clients.is_array()) out.Sample(e.labels, std::to_string(clients.size()));
  }

  // Writes one family from one field of the entries. With serial_only, entries without a serial
  // object are passed over, even if the snapshot carries the counter for them.
  const auto counter = [&](const char* name, const char* field, const char* help, bool serial_only) {
    out.Family(name, "counter", help);
    for (const auto& e : entries) {
      if (serial_only && !Field(*e.json, keys::kSerial).is_object()) continue;
      if (const auto v = Integer(Field(*e.json, field))) out.Sample(e.labels, *v);
    }
  };
  out.Family("ostrel_entry_server_clients", "gauge",
             "Clients connected to a TCP entry's server-side port (its Target).");
  for (const auto& e : entries) {
    const auto& clients = Field(*e.json, keys::kServerClients);
    if (clients.is_array()) out.Sample(e.labels, std::to_string(clients.size()));
  }

  counter("ostrel_from_clients_bytes_total", keys::kBytesFromClients, "Bytes read from the entry's clients.", false);
  counter("ostrel_to_clients_bytes_total", keys::kBytesToClients, "Bytes written to the entry's clients.", false);
  counter("ostrel_server_from_clients_bytes_total", keys::kServerBytesFromClients,
          "Bytes read from the clients of a TCP entry's server-side port.", false);
  counter("ostrel_server_to_clients_bytes_total", keys::kServerBytesToClients,
          "Bytes written to the clients of a TCP entry's server-side port.", false);
  counter("ostrel_serial_losses_total", keys::kSerialLosses, "Times the entry's serial port was lost.", true);
  counter("ostrel_serial_reopens_total", keys::kSerialReopens,
          "Times the entry's serial port was opened again after a loss.", true);

  // A gateway line's counters, under each gateway entry on the line; then
  // the same for each slave address the line has addressed, in families of
  // their own, so that a sum over a family never counts a request twice.
  for (const auto& c : modbus::kCounterFields) {
    // The snapshot's counter keys become part of the metric names, here and in the two loops
    // below, so renaming a key renames the metrics that dashboards and alerts ask for.
    const std::string name = MetricName(c.key);
    out.Family("ostrel_modbus_" + name, "counter", std::string(c.help) + " Of the entry's line.");
    for (const auto& e : entries) {
      if (const auto v = Integer(Field(Field(*e.json, keys::kModbus), c.key))) out.Sample(e.labels, *v);
    }
  }
  for (const auto& c : modbus::kCounterFields) {
    const std::string name = MetricName(c.key);
    out.Family("ostrel_modbus_entry_" + name, "counter", std::string(c.help) + " Of the entry's own clients.");
    for (const auto& e : entries) {
      const auto& counters = Field(Field(*e.json, keys::kModbus), keys::kEntry);
      if (const auto v = Integer(Field(counters, c.key))) out.Sample(e.labels, *v);
    }
  }
  for (const auto& c : modbus::kCounterFields) {
    const std::string name = MetricName(c.key);
    out.Family("ostrel_modbus_unit_" + name, "counter", std::string(c.help) + " Of one unit id.");
    for (const auto& e : entries) {
      const auto& units = Field(Field(*e.json, keys::kModbus), keys::kUnits);
      if (!units.is_array()) continue;
      for (const auto& u : units) {
        const auto id = Integer(Field(u, keys::kUnit));
        const auto v = Integer(Field(u, c.key));
        // Both are needed: without the id, several units of one entry would share a label set.
        if (id && v) out.Sample(UnitLabels(e.labels, u, *id), *v);
      }
    }
  }
  out.Family("ostrel_modbus_unit_in_quarantine", "gauge",
             "1 while the unit's requests are answered at once but for a probe now and then, else 0.");
  for (const auto& e : entries) {
    const auto& units = Field(Field(*e.json, keys::kModbus), keys::kUnits);
    if (!units.is_array()) continue;
    for (const auto& u : units) {
      const auto id = Integer(Field(u, keys::kUnit));
      const auto& flag = Field(u, keys::kInQuarantine);
      // The flag must be a boolean; anything else gives no sample, so an absent flag is not
      // mistaken for 0.
      if (id && flag.is_boolean()) out.Sample(UnitLabels(e.labels, u, *id), flag.get<bool>() ? "1" : "0");
    }
  }
  static constexpr std::pair<const char*, const char*> kLineBytes[] = {
      {keys::kGuarded, "Bytes from the line dropped while it was held quiet after a timeout, an open or an answer."},
      {keys::kDiscarded, "Bytes from the line's clients that framed no request."},
  };
  for (const auto& [key, help] : kLineBytes) {
    out.Family(std::string("ostrel_modbus_") + key + "_bytes_total", "counter", help);
    for (const auto& e : entries) {
      if (const auto v = Integer(Field(Field(*e.json, keys::kModbus), key))) out.Sample(e.labels, *v);
    }
  }
  out.Family("ostrel_modbus_unclaimed_total", "counter",
             "Requests to unit ids that no entry of a port shared by unit ids serves.");
  for (const auto& e : entries) {
    if (const auto v = Integer(Field(Field(*e.json, keys::kModbus), keys::kUnclaimed))) out.Sample(e.labels, *v);
  }
  out.Family("ostrel_modbus_unframed_total", "counter", "Runs of client bytes that framed no request.");
  for (const auto& e : entries) {
    if (const auto v = Integer(Field(Field(*e.json, keys::kModbus), keys::kUnframed))) out.Sample(e.labels, *v);
  }

  // Each listening port's rules, with side="device" for the incoming port
  // and side="server" for a TCP entry's server side.
  static constexpr std::pair<const char*, const char*> kSides[] = {{keys::kListener, "device"},
                                                                   {keys::kServerListener, "server"}};
  // Calls sample once per listening side of each entry, with side already among the labels. A
  // listener in any other state is skipped, so its rules and counts are absent and not 0.
  const auto listener_series = [&](const char* name, const char* type, const char* help, auto sample) {
    out.Family(name, type, help);
    for (const auto& e : entries) {
      for (const auto& [field, side] : kSides) {
        const auto& listener = Field(*e.json, field);
        if (Text(Field(listener, keys::kState)) == "listening") sample(With(e.labels, "side", side), listener);
      }
    }
  };
  listener_series("ostrel_listener_info", "gauge",
                  "The address a listener listens on and its client rules, in the labels; always 1.",
                  [&](const Labels& labels, const nlohmann::json& listener) {
                    // A service older than its rules says neither.
                    if (!Field(listener, keys::kAddress).is_string()) return;
                    // The inner With runs first, so the labels end in side, address, rule. A
                    // listener whose rule is empty gets rule="", which Prometheus treats as no
                    // such label.
                    out.Sample(With(With(labels, "address", Text(Field(listener, keys::kAddress))), "rule",
                                    Text(Field(listener, keys::kRule), "")),
                               "1");
                  });
  listener_series("ostrel_listener_allow_entries", "gauge",
                  "Addresses and networks on a listener's allow list; 0 lets everyone in.",
                  [&](const Labels& labels, const nlohmann::json& listener) {
                    if (const auto v = Integer(Field(listener, keys::kAllow))) out.Sample(labels, *v);
                  });
  static constexpr std::pair<const char*, const char*> kRefusals[] = {{keys::kRefusedByAddress, "address"},
                                                                      {keys::kRefusedOverLimit, "maxclients"}};
  listener_series("ostrel_listener_refused_total", "counter",
                  "Clients a listener closed as they were accepted: not on its allow list, or over maxclients.",
                  [&](const Labels& labels, const nlohmann::json& listener) {
                    // One sample per reason under one name, so a sum over reason gives the clients
                    // refused in total; a count that is no integer is left out by itself.
                    for (const auto& [key, reason] : kRefusals) {
                      if (const auto v = Integer(Field(listener, key))) out.Sample(With(labels, "reason", reason), *v);
                    }
                  });
  static constexpr std::pair<const char*, const char*> kClosings[] = {
      {keys::kReplaced, "exclusive"}, {keys::kClosedIdle, "idle"}, {keys::kClosedNoLongerAdmitted, "allow"}};
  listener_series("ostrel_listener_rule_closed_total", "counter",
                  "Connected clients a listener's rules closed: for a newcomer (exclusive), for silence (idle), "
                  "or no longer on a reloaded allow list.",
                  [&](const Labels& labels, const nlohmann::json& listener) {
                    for (const auto& [key, reason] : kClosings) {
                      if (const auto v = Integer(Field(listener, key))) out.Sample(With(labels, "reason", reason), *v);
                    }
                  });
  out.Family("ostrel_modbus_refused_writes_total", "counter",
             "Requests other than reads a gateway entry refused (readonly, writers=).");
  // The refused writes are not split by master here, unlike in the text form of the status.
  for (const auto& e : entries) {
    if (const auto v = Integer(Field(Field(*e.json, keys::kModbus), keys::kRefusedWrites))) out.Sample(e.labels, *v);
  }
}

// The same family serves both outcomes, so an alert can ask for ostrel_up == 0 instead of for a
// missing metric.
void Up(Exposition& out, bool up) {
  out.Family("ostrel_up", "gauge", "1 when the ostrel service answered its status request, 0 when it did not.");
  out.Sample({}, up ? "1" : "0");
}

}  // namespace

std::string StatusPrometheus(const nlohmann::json& status) {
  Exposition out;
  Up(out, true);
  ServiceFamilies(out, Field(status, keys::kService));
  EntryFamilies(out, LabelledEntries(Field(status, keys::kEntries)));
  return std::move(out).Text();
}

// Writes nothing but ostrel_up 0, so a file that is overwritten with it keeps no old values of the
// other metrics.
std::string PrometheusDown() {
  Exposition out;
  Up(out, false);
  return std::move(out).Text();
}

}  // namespace ostrel::control
