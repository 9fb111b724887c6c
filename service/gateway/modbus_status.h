// A gateway entry's Modbus counters as its status gives them.
#pragma once

#include "entries/status_snapshot.h"
#include "line_settings.h"
#include "modbus/gateway_line.h"

#include <cstdint>

namespace ostrel {

// The counters of line, of the whole line and of the entry whose listener's
// port is group, shown in the entry's mode.
ModbusStatus ModbusStatusOf(ModbusMode mode, const modbus::GatewayLine& line, std::uint32_t group);

}  // namespace ostrel
