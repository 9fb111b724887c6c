#include "entries/status_snapshot.h"

#include <algorithm>
#include <ctime>

namespace ostrel {

std::string TimeText(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

namespace {

nlohmann::json ToJson(const ListenerStatus& listener) {
  if (listener.failure) return {{"state", "failed"}, {"port", listener.port}, {"reason", *listener.failure}};
  return {{"state", "listening"},
          {"port", listener.port},
          {"address", listener.address},
          {"allow", listener.allow},
          {"rule", listener.rule},
          {"refused_by_address", listener.refused_by_address},
          {"refused_over_limit", listener.refused_over_limit},
          {"replaced", listener.replaced},
          {"closed_idle", listener.closed_idle},
          {"closed_no_longer_admitted", listener.closed_no_longer_admitted}};
}

nlohmann::json ToJson(const SerialStatus& serial) {
  switch (serial.state) {
    case SerialStatus::State::kOpen:
      return {{"state", "open"}, {"settings", serial.settings}};
    case SerialStatus::State::kLost:
      return {{"state", "lost"},
              {"since", serial.lost_since ? nlohmann::json(TimeText(*serial.lost_since)) : nlohmann::json(nullptr)},
              {"reason", serial.reason}};
    case SerialStatus::State::kFailed:
      break;
  }
  return {{"state", "failed"}, {"reason", serial.reason}};
}

nlohmann::json ToJson(const ClientStatus& client) {
  return {{"address", client.address},   {"port", client.port},         {"since", TimeText(client.since)},
          {"bytes_from", client.bytes_from}, {"bytes_to", client.bytes_to}, {"queued_bytes", client.queued_bytes}};
}

nlohmann::json ToJson(const modbus::TransactionCounters& c) {
  nlohmann::json counters = nlohmann::json::object();
  for (const auto& field : modbus::kCounterFields) counters[field.key] = c.*field.member;
  return counters;
}

nlohmann::json ToJson(const ModbusStatus& m) {
  nlohmann::json units = nlohmann::json::array();
  for (const auto& [unit, counters] : m.units) {
    nlohmann::json u = ToJson(counters);
    u["unit"] = unit;
    u["in_quarantine"] = std::find(m.units_in_quarantine.begin(), m.units_in_quarantine.end(), unit) !=
                         m.units_in_quarantine.end();
    if (m.served) {
      const int first = m.served->line_first;
      const int last = first + (m.served->last - m.served->first);
      if (unit >= first && unit <= last) u["master_unit"] = m.served->first + (unit - first);
    }
    units.push_back(std::move(u));
  }
  nlohmann::json modbus = ToJson(m.line);
  modbus["mode"] = m.mode;
  modbus["guarded"] = m.guarded;
  modbus["unframed"] = m.unframed;
  modbus["discarded"] = m.discarded;
  modbus["queued_bytes"] = m.queued_bytes;
  modbus["entry"] = ToJson(m.entry);
  modbus["units"] = std::move(units);
  modbus["refused_writes"] = m.refused_writes;
  nlohmann::json by_master = nlohmann::json::array();
  for (const auto& [address, count] : m.refused_writes_by_master) {
    by_master.push_back({{"address", address}, {"refused", count}});
  }
  modbus["refused_writes_by_master"] = std::move(by_master);
  if (m.served) {
    modbus["units_served"] = PrintUnitRange(*m.served);
    modbus["unclaimed"] = m.unclaimed;
  }
  return modbus;
}

nlohmann::json ToJson(const EntryStatus& e) {
  nlohmann::json clients = nlohmann::json::array();
  for (const ClientStatus& client : e.clients) clients.push_back(ToJson(client));
  nlohmann::json entry = {
      {"entry", e.entry},
      {"line", e.line},
      {"port", e.incoming_port},
      {"kind", e.kind},
      {"target", e.target},
      {"listener", ToJson(e.listener)},
      {"serial", e.serial ? ToJson(*e.serial) : nlohmann::json(nullptr)},
      {"bytes_from_clients", e.bytes_from_clients},
      {"bytes_to_clients", e.bytes_to_clients},
      {"serial_losses", e.serial_losses},
      {"serial_reopens", e.serial_reopens},
      {"last_error", e.last_error ? nlohmann::json{{"time", TimeText(e.last_error->time)}, {"text", e.last_error->text}}
                                  : nlohmann::json(nullptr)},
      {"clients", std::move(clients)},
  };
  if (e.server_listener) {
    nlohmann::json server_clients = nlohmann::json::array();
    for (const ClientStatus& client : e.server_clients) server_clients.push_back(ToJson(client));
    entry["server_listener"] = ToJson(*e.server_listener);
    entry["server_bytes_from_clients"] = e.server_bytes_from_clients;
    entry["server_bytes_to_clients"] = e.server_bytes_to_clients;
    entry["server_clients"] = std::move(server_clients);
  }
  if (e.modbus) entry["modbus"] = ToJson(*e.modbus);
  return entry;
}

}  // namespace

nlohmann::json ToJson(const StatusSnapshot& snapshot) {
  const ServiceStatus& s = snapshot.service;
  nlohmann::json service = {
      {"version", s.version},
      {"started", TimeText(s.started)},
      {"table", s.table_path},
      {"table_loaded", s.table_loaded ? nlohmann::json(TimeText(*s.table_loaded)) : nlohmann::json(nullptr)},
      {"clients", s.clients},
      {"queued_bytes", s.queued_bytes},
      {"queue_budget", s.queue_budget},
  };
  nlohmann::json entries = nlohmann::json::array();
  for (const EntryStatus& e : snapshot.entries) entries.push_back(ToJson(e));
  return {{"service", std::move(service)}, {"entries", std::move(entries)}};
}

}  // namespace ostrel
