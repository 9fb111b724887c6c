// What a reload did to the endpoints, as `ostrel /reload` and the log tell
// it: each endpoint opened, closed, changed in place, kept, or failed.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

struct ReloadedEndpoint {
  enum class What { kListener, kSerial };
  What what = What::kListener;
  std::uint16_t port = 0;  // a listener's
  std::string device;      // a serial port's name in the table
  std::string settings;    // a serial port's line settings
  std::string reason;      // why it failed
  std::int32_t entry = 0;  // the entry it failed for; 0 when not told
};

inline ReloadedEndpoint ListenerItem(std::uint16_t port, std::string reason = {}) {
  return {.what = ReloadedEndpoint::What::kListener, .port = port, .device = {}, .settings = {}, .reason = std::move(reason)};
}

inline ReloadedEndpoint SerialItem(std::string device, std::string settings, std::string reason = {}) {
  return {.what = ReloadedEndpoint::What::kSerial,
          .port = 0,
          .device = std::move(device),
          .settings = std::move(settings),
          .reason = std::move(reason)};
}

inline ReloadedEndpoint ForEntry(std::int32_t k, ReloadedEndpoint endpoint) {
  endpoint.entry = k;
  return endpoint;
}

struct ReloadReport {
  std::vector<ReloadedEndpoint> opened, closed, changed, kept, failed;
  // Clients closed: those of every listener closed, and those whose route
  // changed while their listener stayed.
  std::size_t clients_closed = 0;
  // The entries of the table applied; none when it is empty.
  std::size_t entries = 0;
};

nlohmann::json ToJson(const ReloadReport& report);

}  // namespace ostrel
