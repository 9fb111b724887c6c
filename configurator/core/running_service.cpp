#include "running_service.h"

#include <nlohmann/json.hpp>

namespace ostrel::configurator {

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
  return {Text(object, "state"), NumberOf<int>(object, "port"), Text(object, "reason"), Text(object, "since"),
          Text(object, "settings")};
}

std::vector<RunningClient> ReadClients(const json& object, const char* key) {
  std::vector<RunningClient> clients;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return clients;
  for (const json& c : *it) {
    if (!c.is_object()) continue;
    clients.push_back({Text(c, "address"), NumberOf<int>(c, "port"), Text(c, "since"),
                       NumberOf<std::uint64_t>(c, "bytes_from"), NumberOf<std::uint64_t>(c, "bytes_to")});
  }
  return clients;
}

RunningModbus ReadModbus(const json& object) {
  return {Text(object, "mode"),
          NumberOf<std::uint64_t>(object, "requests"),
          NumberOf<std::uint64_t>(object, "responses"),
          NumberOf<std::uint64_t>(object, "timeouts"),
          NumberOf<std::uint64_t>(object, "crc_errors"),
          NumberOf<std::uint64_t>(object, "exceptions"),
          NumberOf<std::uint64_t>(object, "noise")};
}

RunningEntry ReadEntry(const json& object) {
  RunningEntry entry;
  entry.number = NumberOf<int>(object, "entry");
  entry.line = Text(object, "line");
  entry.port = NumberOf<int>(object, "port");
  if (const auto it = object.find("listener"); it != object.end()) entry.listener = ReadEndpoint(*it);
  if (const auto it = object.find("server_listener"); it != object.end() && it->is_object()) {
    entry.server_listener = ReadEndpoint(*it);
  }
  if (const auto it = object.find("serial"); it != object.end() && it->is_object()) entry.serial = ReadEndpoint(*it);
  if (const auto it = object.find("modbus"); it != object.end() && it->is_object()) entry.modbus = ReadModbus(*it);
  entry.bytes_from_clients = NumberOf<std::uint64_t>(object, "bytes_from_clients");
  entry.bytes_to_clients = NumberOf<std::uint64_t>(object, "bytes_to_clients");
  if (const auto it = object.find("last_error"); it != object.end() && it->is_object()) {
    entry.last_error_time = Text(*it, "time");
    entry.last_error = Text(*it, "text");
  }
  entry.clients = ReadClients(object, "clients");
  entry.server_bytes_from_clients = NumberOf<std::uint64_t>(object, "server_bytes_from_clients");
  entry.server_bytes_to_clients = NumberOf<std::uint64_t>(object, "server_bytes_to_clients");
  entry.server_clients = ReadClients(object, "server_clients");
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
  const auto service = result.find("service");
  const auto entries = result.find("entries");
  if (!result.is_object() || service == result.end() || !service->is_object()) {
    return {ServiceReach::kNoAnswer, "the service's status holds no \"service\"", {}};
  }
  ServiceStatus status{ServiceReach::kRunning, {}, {}};
  status.service.version = Text(*service, "version");
  status.service.started = Text(*service, "started");
  status.service.table = Text(*service, "table");
  status.service.clients = NumberOf<int>(*service, "clients");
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
