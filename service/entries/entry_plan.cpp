#include "entry_plan.h"

#include "platform/serial_device.h"
#include "table_file.h"
#include "tcp_target.h"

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

}  // namespace

EntryPlan PlanEntries(const EntryTable& table) {
  EntryPlan plan;
  plan.entries.resize(static_cast<std::size_t>(table.EntryCount()) + 1);
  std::set<std::int32_t> claimed_ports;
  std::set<std::string> claimed_devices;
  for (std::int32_t k = 1; k <= table.EntryCount(); ++k) {
    const TSootv& e = table[k];
    PlannedEntry planned = e.Kind == ekComPort         ? PlanSerial(e)
                           : e.Kind == ekTcpConnection ? PlanTcp(GetField(table.LineOf(k), kFieldTarget))
                                                       : PlannedEntry{};
    const std::int32_t port = e.IncomingPort;
    planned.claims_port = port != 0 && claimed_ports.insert(port).second;
    const bool opens_device = planned.RawSerial() || (planned.Gateway() && (port == 0 || planned.claims_port));
    planned.claims_device = opens_device && claimed_devices.insert(planned.device).second;
    if (planned.Gateway() && planned.claims_port) plan.gateway_ports.insert(port);
    if (planned.claims_device) (planned.Gateway() ? plan.gateway_devices : plan.raw_devices).insert(planned.device);
    plan.entries[static_cast<std::size_t>(k)] = std::move(planned);
  }
  return plan;
}

}  // namespace ostrel
