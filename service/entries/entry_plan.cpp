#include "entry_plan.h"

#include "platform/serial_device.h"
#include "table_file.h"
#include "tcp_target.h"

#include <map>
#include <vector>

namespace ostrel {

namespace {

PlannedEntry PlanSerial(const TSootv& e) {
  PlannedEntry planned;
  SerialTargetParse parsed = ParseSerialTarget(e.ComPortName);
  planned.target = std::move(parsed.target);
  planned.invalid = std::move(parsed.error);
  planned.device = platform::SerialDeviceKey(planned.target.port);
  planned.device_listener = planned.target.line.listener;
  if (planned.invalid) {
    planned.use = EntryUse::kInvalid;
  } else if (planned.target.line.modbus == ModbusMode::kRtu) {
    planned.use = EntryUse::kGatewayRtu;
  } else if (planned.target.line.modbus == ModbusMode::kTcp) {
    planned.use = EntryUse::kGatewayTcp;
  } else {
    planned.use = EntryUse::kRawSerial;
  }
  return planned;
}

PlannedEntry PlanTcp(std::string_view target) {
  PlannedEntry planned;
  TcpTargetParse parsed = ParseTcpTarget(target);
  planned.invalid = std::move(parsed.error);
  planned.device_listener = parsed.target.device;
  planned.server_listener = parsed.target.server;
  return planned;
}

// Whether gateway entry planned, later on a port whose first claim is
// first's (entry holder), may serve its units there; sharers are the
// entries that serve the port's units so far.
std::optional<PortShareRefused> PortShare(const PlannedEntry& planned, const PlannedEntry& first,
                                          std::int32_t holder, const std::vector<std::int32_t>& sharers,
                                          const EntryPlan& plan) {
  const LineSettings& line = planned.target.line;
  const LineSettings& port = first.target.line;
  if (!line.modbus_units && !port.modbus_units) return PortShareRefused{PortShareRefusal::kAlone, holder};
  if (line.modbus != port.modbus) return PortShareRefused{PortShareRefusal::kModeDiffers, holder};
  if (!line.modbus_units || !port.modbus_units) return PortShareRefused{PortShareRefusal::kUnitsMissing, holder};
  if (!(line.listener == port.listener)) return PortShareRefused{PortShareRefusal::kListenerDiffers, holder};
  for (const std::int32_t sharer : sharers) {
    if (plan[sharer].target.line.modbus_units->Overlaps(*line.modbus_units)) {
      return PortShareRefused{PortShareRefusal::kUnitsOverlap, sharer};
    }
  }
  return std::nullopt;
}

}  // namespace

EntryPlan PlanEntries(const EntryTable& table) {
  EntryPlan plan;
  plan.entries.resize(static_cast<std::size_t>(table.EntryCount()) + 1);
  // Each claimed port's entries: the claimant first, then those that join it.
  std::map<std::int32_t, std::vector<std::int32_t>> claimed_ports;
  std::set<std::string> claimed_devices;
  for (std::int32_t k = 1; k <= table.EntryCount(); ++k) {
    const TSootv& e = table[k];
    PlannedEntry planned = e.Kind == ekComPort         ? PlanSerial(e)
                           : e.Kind == ekTcpConnection ? PlanTcp(GetField(table.LineOf(k), kFieldTarget))
                                                       : PlannedEntry{};
    const std::int32_t port = e.IncomingPort;
    if (port != 0) {
      auto [claim, first_on_port] = claimed_ports.try_emplace(port);
      std::vector<std::int32_t>& sharers = claim->second;
      planned.claims_port = first_on_port;
      if (planned.claims_port) {
        sharers.push_back(k);
      } else if (planned.Gateway() && plan[sharers.front()].Gateway()) {
        planned.port_refused = PortShare(planned, plan[sharers.front()], sharers.front(), sharers, plan);
        planned.joins_port = !planned.port_refused;
        if (planned.joins_port) sharers.push_back(k);
      }
    }
    const bool opens_device =
        planned.RawSerial() || (planned.Gateway() && (port == 0 || planned.claims_port || planned.joins_port));
    planned.claims_device = opens_device && claimed_devices.insert(planned.device).second;
    if (planned.Gateway() && planned.claims_port) plan.gateway_ports.insert(port);
    if (planned.claims_device) (planned.Gateway() ? plan.gateway_devices : plan.raw_devices).insert(planned.device);
    plan.entries[static_cast<std::size_t>(k)] = std::move(planned);
  }
  return plan;
}

}  // namespace ostrel
