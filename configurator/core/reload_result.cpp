#include "reload_result.h"

namespace ostrel::configurator {

namespace {

using nlohmann::json;

int CountIn(const json& result, const char* key) {
  const auto it = result.find(key);
  return it != result.end() && it->is_array() ? static_cast<int>(it->size()) : 0;
}

std::string Text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string EndpointName(const json& endpoint) {
  const auto port = endpoint.find("port");
  if (port != endpoint.end() && port->is_number_integer()) return "порт " + std::to_string(port->get<int>());
  const std::string device = Text(endpoint, "device");
  return device.empty() ? "?" : device;
}

}  // namespace

ReloadResult ReadReloadResult(const json& result) {
  ReloadResult reload;
  if (!result.is_object()) return reload;
  reload.opened = CountIn(result, "opened");
  reload.closed = CountIn(result, "closed");
  reload.changed = CountIn(result, "changed");
  reload.kept = CountIn(result, "kept");
  if (const auto it = result.find("failed"); it != result.end() && it->is_array()) {
    for (const json& endpoint : *it) {
      if (!endpoint.is_object()) continue;
      const std::string reason = Text(endpoint, "reason");
      reload.failed.push_back(EndpointName(endpoint) + (reason.empty() ? "" : ": " + reason));
    }
  }
  if (const auto it = result.find("clients_closed"); it != result.end() && it->is_number_integer()) {
    reload.clients_closed = it->get<int>();
  }
  return reload;
}

}  // namespace ostrel::configurator
