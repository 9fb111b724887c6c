// Which entry the monitor traces for a grid row: the row's incoming port,
// the trace's filter, and whether the row is a Modbus gateway, whose traffic
// shows as transactions rather than bytes. Read from the row itself, so that
// the monitor opens (and says why it shows nothing) with no service at all.
#pragma once

#include "grid_document.h"

#include <cstdint>
#include <optional>

namespace ostrel::configurator {

struct MonitorTarget {
  int row = 0;
  std::uint16_t port = 0;
  bool gateway = false;
  bool operator==(const MonitorTarget&) const = default;
};

// Nothing for a row with no port from 1 to 65535, or no data row.
std::optional<MonitorTarget> MonitorTargetOf(const GridDocument& document, int row);

}  // namespace ostrel::configurator
