/*
 * Copies a line's counters into the status of one entry: the whole line's, those of the given
 * group, and those of the units that have any.
 */
#include "modbus_status.h"

namespace ostrel {

ModbusStatus ModbusStatusOf(ModbusMode mode, const modbus::GatewayLine& line, std::uint32_t group) {
  const modbus::LineCounters& counters = line.Counters();
  ModbusStatus status;
  status.mode = mode == ModbusMode::kTcp ? "tcp" : "rtu";
  status.line = counters.line;
  // A group the line has no counters for leaves the entry's part as constructed.
  if (const auto it = counters.groups.find(group); it != counters.groups.end()) status.entry = it->second;
  for (std::size_t unit = 0; unit < counters.units.size(); ++unit) {
    if (counters.units[unit] != modbus::TransactionCounters{}) {
      status.units.emplace_back(static_cast<int>(unit), counters.units[unit]);
    }
    // Asked apart from the counters, so a unit left out above can still be listed here.
    if (line.InQuarantine(static_cast<std::uint8_t>(unit))) status.units_in_quarantine.push_back(static_cast<int>(unit));
  }
  status.guarded = counters.guarded;
  status.unframed = counters.unframed;
  status.discarded = counters.discarded;
  status.queued_bytes = line.QueuedBytes();
  return status;
}

}  // namespace ostrel
