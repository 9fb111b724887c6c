// What the service did on a reload, as its answer lists it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ostrel::configurator {

struct ReloadResult {
  int opened = 0;
  int closed = 0;
  int changed = 0;  // serial ports whose settings were applied in place
  int kept = 0;
  // Each endpoint that could not be opened, in words: "порт 502: reason".
  std::vector<std::string> failed;
  int clients_closed = 0;  // clients whose route changed
};

ReloadResult ReadReloadResult(const nlohmann::json& result);

}  // namespace ostrel::configurator
