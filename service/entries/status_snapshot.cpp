/*
 * Turns a StatusSnapshot into one JSON object: the service's own figures and an array of entries.
 * The public ToJson walks the entries, and the overloads in the unnamed namespace nest each
 * listener, serial port, client and gateway part inside its entry. They read the snapshot alone,
 * not the running sockets. Parts an entry may lack come in two forms, so a reader must allow for
 * both: serial and the last error are null, while the server side and the gateway part are left
 * out whole.
 */
#include "entries/status_snapshot.h"
#include "control/status_keys.h"

#include <algorithm>
#include <ctime>

namespace ostrel {

namespace keys = control::status_keys;

std::string TimeText(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
#ifdef _WIN32
  // The two systems take the arguments in opposite order. Both fill the caller's own utc, where
  // plain gmtime would return a shared buffer.
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  // A time with a four-digit year takes 20 characters and the terminator, so 32 leaves room.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

namespace {

nlohmann::json ToJson(const ListenerStatus& listener) {
  // The failure decides the shape: a failed listener gives only state, port and reason, without
  // address, rule or counters.
  if (listener.failure) {
    return {{keys::kState, "failed"}, {keys::kPort, listener.port}, {keys::kReason, *listener.failure}};
  }
  return {{keys::kState, "listening"},
          {keys::kPort, listener.port},
          {keys::kAddress, listener.address},
          {keys::kAllow, listener.allow},
          {keys::kRule, listener.rule},
          {keys::kRefusedByAddress, listener.refused_by_address},
          {keys::kRefusedOverLimit, listener.refused_over_limit},
          {keys::kReplaced, listener.replaced},
          {keys::kClosedIdle, listener.closed_idle},
          {keys::kClosedNoLongerAdmitted, listener.closed_no_longer_admitted}};
}

nlohmann::json ToJson(const SerialStatus& serial) {
  switch (serial.state) {
    case SerialStatus::State::kOpen:
      return {{keys::kState, "open"}, {keys::kSettings, serial.settings}};
    case SerialStatus::State::kLost:
      return {
          {keys::kState, "lost"},
          {keys::kSince, serial.lost_since ? nlohmann::json(TimeText(*serial.lost_since)) : nlohmann::json(nullptr)},
          {keys::kReason, serial.reason}};
    // Leaves the switch for the return below, so that the function also returns a value should
    // state hold none of the named ones.
    case SerialStatus::State::kFailed:
      break;
  }
  return {{keys::kState, "failed"}, {keys::kReason, serial.reason}};
}

nlohmann::json ToJson(const ClientStatus& client) {
  return {{keys::kAddress, client.address},       {keys::kPort, client.port},
          {keys::kSince, TimeText(client.since)}, {keys::kBytesFrom, client.bytes_from},
          {keys::kBytesTo, client.bytes_to},      {keys::kQueuedBytes, client.queued_bytes}};
}

nlohmann::json ToJson(const modbus::TransactionCounters& c) {
  nlohmann::json counters = nlohmann::json::object();
  // Each field pairs a JSON key with a pointer to member, so a counter added to kCounterFields
  // shows up for the line, the entry and each unit without a change here.
  for (const auto& field : modbus::kCounterFields) counters[field.key] = c.*field.member;
  return counters;
}

nlohmann::json ToJson(const ModbusStatus& m) {
  nlohmann::json units = nlohmann::json::array();
  for (const auto& [unit, counters] : m.units) {
    // Starts from the unit's counters and adds the keys below to the same object, so those keys
    // must differ from the counters' own.
    nlohmann::json u = ToJson(counters);
    u[keys::kUnit] = unit;
    u[keys::kInQuarantine] =
        std::find(m.units_in_quarantine.begin(), m.units_in_quarantine.end(), unit) != m.units_in_quarantine.end();
    if (m.served) {
      // The line's ids start at line_first and run as long as the masters' range. With masters'
      // ids 11 to 14 and line_first 1, the line's range is 1 to 4, and line unit 3 is shown with
      // master unit 11 + (3 - 1) = 13.
      const int first = m.served->line_first;
      const int last = first + (m.served->last - m.served->first);
      // A unit outside the range is still listed, as the counters are the whole line's, but gets
      // no master id.
      if (unit >= first && unit <= last) u[keys::kMasterUnit] = m.served->first + (unit - first);
    }
    units.push_back(std::move(u));
  }
  // The line's counters lie at the top level of the object; the entry's own are nested under
  // kEntry, which keeps the equal keys of the two apart.
  nlohmann::json modbus = ToJson(m.line);
  modbus[keys::kMode] = m.mode;
  modbus[keys::kGuarded] = m.guarded;
  modbus[keys::kUnframed] = m.unframed;
  modbus[keys::kDiscarded] = m.discarded;
  modbus[keys::kQueuedBytes] = m.queued_bytes;
  modbus[keys::kEntry] = ToJson(m.entry);
  modbus[keys::kUnits] = std::move(units);
  modbus[keys::kRefusedWrites] = m.refused_writes;
  // Made an array from the start, so that no refusals give [] and not null.
  nlohmann::json by_master = nlohmann::json::array();
  for (const auto& [address, count] : m.refused_writes_by_master) {
    by_master.push_back({{keys::kAddress, address}, {keys::kRefused, count}});
  }
  modbus[keys::kRefusedWritesByMaster] = std::move(by_master);
  if (m.served) {
    modbus[keys::kUnitsServed] = PrintUnitRange(*m.served);
    modbus[keys::kUnclaimed] = m.unclaimed;
  }
  return modbus;
}

nlohmann::json ToJson(const EntryStatus& e) {
  nlohmann::json clients = nlohmann::json::array();
  for (const ClientStatus& client : e.clients) clients.push_back(ToJson(client));
  // Both arms of each conditional are made json because they must share one type; an absent value
  // becomes null.
  nlohmann::json entry = {
      {keys::kEntry, e.entry},
      {keys::kLine, e.line},
      {keys::kPort, e.incoming_port},
      {keys::kKind, e.kind},
      {keys::kTarget, e.target},
      {keys::kListener, ToJson(e.listener)},
      {keys::kSerial, e.serial ? ToJson(*e.serial) : nlohmann::json(nullptr)},
      {keys::kBytesFromClients, e.bytes_from_clients},
      {keys::kBytesToClients, e.bytes_to_clients},
      {keys::kSerialLosses, e.serial_losses},
      {keys::kSerialReopens, e.serial_reopens},
      {keys::kLastError,
       e.last_error ? nlohmann::json{{keys::kTime, TimeText(e.last_error->time)}, {keys::kText, e.last_error->text}}
                    : nlohmann::json(nullptr)},
      {keys::kClients, std::move(clients)},
  };
  // The server side's bytes and clients are shown only with its listener; without one, whatever
  // those fields hold is left out.
  if (e.server_listener) {
    nlohmann::json server_clients = nlohmann::json::array();
    for (const ClientStatus& client : e.server_clients) server_clients.push_back(ToJson(client));
    entry[keys::kServerListener] = ToJson(*e.server_listener);
    entry[keys::kServerBytesFromClients] = e.server_bytes_from_clients;
    entry[keys::kServerBytesToClients] = e.server_bytes_to_clients;
    entry[keys::kServerClients] = std::move(server_clients);
  }
  if (e.modbus) entry[keys::kModbus] = ToJson(*e.modbus);
  return entry;
}

}  // namespace

nlohmann::json ToJson(const StatusSnapshot& snapshot) {
  const ServiceStatus& s = snapshot.service;
  nlohmann::json service = {
      {keys::kVersion, s.version},
      {keys::kStarted, TimeText(s.started)},
      {keys::kTable, s.table_path},
      {keys::kTableLoaded, s.table_loaded ? nlohmann::json(TimeText(*s.table_loaded)) : nlohmann::json(nullptr)},
      {keys::kClients, s.clients},
      {keys::kQueuedBytes, s.queued_bytes},
      {keys::kQueueBudget, s.queue_budget},
  };
  nlohmann::json entries = nlohmann::json::array();
  for (const EntryStatus& e : snapshot.entries) entries.push_back(ToJson(e));
  return {{keys::kService, std::move(service)}, {keys::kEntries, std::move(entries)}};
}

}  // namespace ostrel
