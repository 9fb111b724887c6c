#include "running_service.h"
#include "control/status_keys.h"

#include <nlohmann/json.hpp>

namespace ostrel::configurator {

namespace keys = control::status_keys;

namespace {

using nlohmann::json;

std::string Text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <typename Number>
Number NumberOf(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<Number>() : Number{};
}

EndpointState ReadEndpoint(const json& object) {
  if (!object.is_object()) return {};
  return {Text(object, keys::kState), NumberOf<int>(object, keys::kPort), Text(object, keys::kReason),
          Text(object, keys::kSince), Text(object, keys::kSettings)};
}

std::vector<RunningClient> ReadClients(const json& object, const char* key) {
  std::vector<RunningClient> clients;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return clients;
  for (const json& c : *it) {
    if (!c.is_object()) continue;
    clients.push_back({Text(c, keys::kAddress), NumberOf<int>(c, keys::kPort), Text(c, keys::kSince),
                       NumberOf<std::uint64_t>(c, keys::kBytesFrom), NumberOf<std::uint64_t>(c, keys::kBytesTo)});
  }
  return clients;
}

std::vector<int> UnitsInQuarantine(const json& object) {
  std::vector<int> units;
  const auto it = object.find(keys::kUnits);
  if (it == object.end() || !it->is_array()) return units;
  for (const json& unit : *it) {
    if (!unit.is_object()) continue;
    const auto flag = unit.find(keys::kInQuarantine);
    if (flag != unit.end() && flag->is_boolean() && flag->get<bool>()) units.push_back(NumberOf<int>(unit, keys::kUnit));
  }
  return units;
}

RunningModbus ReadModbus(const json& object) {
  return {Text(object, keys::kMode),
          NumberOf<std::uint64_t>(object, keys::kRequests),
          NumberOf<std::uint64_t>(object, keys::kResponses),
          NumberOf<std::uint64_t>(object, keys::kTimeouts),
          NumberOf<std::uint64_t>(object, keys::kCrcErrors),
          NumberOf<std::uint64_t>(object, keys::kExceptions),
          NumberOf<std::uint64_t>(object, keys::kNoise),
          UnitsInQuarantine(object)};
}

RunningEntry ReadEntry(const json& object) {
  RunningEntry entry;
  entry.number = NumberOf<int>(object, keys::kEntry);
  entry.line = Text(object, keys::kLine);
  entry.port = NumberOf<int>(object, keys::kPort);
  if (const auto it = object.find(keys::kListener); it != object.end()) entry.listener = ReadEndpoint(*it);
  if (const auto it = object.find(keys::kServerListener); it != object.end() && it->is_object()) {
    entry.server_listener = ReadEndpoint(*it);
  }
  if (const auto it = object.find(keys::kSerial); it != object.end() && it->is_object()) {
    entry.serial = ReadEndpoint(*it);
  }
  if (const auto it = object.find(keys::kModbus); it != object.end() && it->is_object()) entry.modbus = ReadModbus(*it);
  entry.bytes_from_clients = NumberOf<std::uint64_t>(object, keys::kBytesFromClients);
  entry.bytes_to_clients = NumberOf<std::uint64_t>(object, keys::kBytesToClients);
  if (const auto it = object.find(keys::kLastError); it != object.end() && it->is_object()) {
    entry.last_error_time = Text(*it, keys::kTime);
    entry.last_error = Text(*it, keys::kText);
  }
  entry.clients = ReadClients(object, keys::kClients);
  entry.server_bytes_from_clients = NumberOf<std::uint64_t>(object, keys::kServerBytesFromClients);
  entry.server_bytes_to_clients = NumberOf<std::uint64_t>(object, keys::kServerBytesToClients);
  entry.server_clients = ReadClients(object, keys::kServerClients);
  return entry;
}

}  // namespace

ServiceStatus ReadStatus(const ostrel::platform::CallResult& call) {
  using ostrel::platform::CallOutcome;
  switch (call.outcome) {
    case CallOutcome::kNotRunning: return {ServiceReach::kNotRunning, call.message, {}};
    case CallOutcome::kAccessDenied: return {ServiceReach::kNoAccess, call.message, {}};
    case CallOutcome::kFailed: return {ServiceReach::kNoAnswer, call.message, {}};
    case CallOutcome::kAnswered: break;
  }
  if (!call.answer.Ok()) {
    const auto& error = call.answer.Failure();
    const bool other_version = error.code == ostrel::control::ErrorCode::kUnknownVersion;
    return {other_version ? ServiceReach::kOtherVersion : ServiceReach::kNoAnswer, error.message, {}};
  }
  const json& result = call.answer.Result();
  const auto service = result.find(keys::kService);
  const auto entries = result.find(keys::kEntries);
  if (!result.is_object() || service == result.end() || !service->is_object()) {
    return {ServiceReach::kNoAnswer, "the service's status holds no \"service\"", {}};
  }
  ServiceStatus status{ServiceReach::kRunning, {}, {}};
  status.service.version = Text(*service, keys::kVersion);
  status.service.started = Text(*service, keys::kStarted);
  status.service.table = Text(*service, keys::kTable);
  status.service.clients = NumberOf<int>(*service, keys::kClients);
  if (entries != result.end() && entries->is_array()) {
    status.service.entries_known = true;
    for (const json& entry : *entries) {
      if (entry.is_object()) status.service.entries.push_back(ReadEntry(entry));
    }
  }
  return status;
}

std::string ChannelText(std::string_view bytes) {
  // The service replaces bad bytes while it writes its answer; doing the
  // very same here keeps the two sides comparable byte for byte.
  const std::string dumped = json(std::string(bytes)).dump(-1, ' ', false, json::error_handler_t::replace);
  return json::parse(dumped).get<std::string>();
}

}  // namespace ostrel::configurator
