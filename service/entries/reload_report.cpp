#include "entries/reload_report.h"

#include "platform/native_text.h"

namespace ostrel {

namespace {

nlohmann::json ToJson(const ReloadedEndpoint& e) {
  nlohmann::json item;
  if (e.what == ReloadedEndpoint::What::kListener) {
    item = {{"what", "listener"}, {"port", e.port}};
  } else {
    // Names from the table, which may be in the system's code page.
    item = {{"what", "serial"}, {"device", platform::ToUtf8(e.device)}, {"settings", platform::ToUtf8(e.settings)}};
  }
  if (!e.reason.empty()) item["reason"] = e.reason;
  if (e.entry != 0) item["entry"] = e.entry;
  return item;
}

nlohmann::json ToJson(const std::vector<ReloadedEndpoint>& endpoints) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : endpoints) list.push_back(ToJson(e));
  return list;
}

}  // namespace

nlohmann::json ToJson(const ReloadReport& report) {
  return {{"opened", ToJson(report.opened)}, {"closed", ToJson(report.closed)},   {"changed", ToJson(report.changed)},
          {"kept", ToJson(report.kept)},     {"failed", ToJson(report.failed)}, {"clients_closed", report.clients_closed},
          {"entries", report.entries}};
}

}  // namespace ostrel
