#include "plan_apply.h"

#include "entries/entry_plan.h"
#include "platform/spare_descriptor.h"

namespace ostrel {

namespace {

// The raw listener on a table's port, which may not name one yet.
std::int32_t RawListenerHolder(const Endpoints& raw, std::int32_t port) {
  return port > 0 && port <= 0xFFFF ? raw.ListenerHolder(static_cast<std::uint16_t>(port)) : 0;
}

}  // namespace

PlanApply::PlanApply(const EntryTable& table, Endpoints& raw, ModbusGateways& gateways)
    : table_(table), raw_(raw), gateways_(gateways) {}

void PlanApply::Open() { Apply(nullptr, nullptr); }

ReloadReport PlanApply::Reload(const EntryTable& previous) {
  ReloadReport report;
  Apply(&previous, &report);
  return report;
}

void PlanApply::Close() {
  gateways_.CloseAll();
  raw_.CloseEndpoints();
}

// With nothing open this is the start itself.
void PlanApply::Apply(const EntryTable* previous, ReloadReport* report) {
  const EntryPlan plan = PlanEntries(table_);
  raw_.KeyLinesByDeviceHeld();
  gateways_.KeyLinesByDeviceHeld();
  // Listeners may use up every descriptor; the spare one is kept for the
  // lines that say which of them failed.
  platform::HoldSpareDescriptor();
  gateways_.SetAside(plan, report);
  raw_.CloseLeaving(plan, previous, report);
  OpenDeviceSides(plan, report);
  OpenServerSides(plan, report);
  OpenSerialLines(plan, report);
  gateways_.CloseSetAside(report);
}

void PlanApply::OpenDeviceSides(const EntryPlan& plan, ReloadReport* report) {
  for (std::int32_t k = 1; k <= table_.EntryCount(); ++k) {
    const std::int32_t port = table_[k].IncomingPort;
    if (plan[k].Gateway()) {
      gateways_.OpenListener(k, plan[k], RawListenerHolder(raw_, port), report);
    } else {
      raw_.OpenListenerOf(k, plan[k], Side::kDevice, gateways_.ListenerHolder(port), report);
    }
  }
}

void PlanApply::OpenServerSides(const EntryPlan& plan, ReloadReport* report) {
  for (std::int32_t k = 1; k <= table_.EntryCount(); ++k) {
    if (table_[k].Kind != ekTcpConnection) continue;
    raw_.OpenListenerOf(k, plan[k], Side::kServer, gateways_.ListenerHolder(table_[k].TcpPort), report);
  }
}

void PlanApply::OpenSerialLines(const EntryPlan& plan, ReloadReport* report) {
  for (std::int32_t k = 1; k <= table_.EntryCount(); ++k) {
    const PlannedEntry& planned = plan[k];
    const std::string& name = planned.target.port;
    if (planned.Gateway()) {
      gateways_.OpenLine(k, {.by_key = raw_.SerialLineHolder(name), .by_device = raw_.HolderOfDevice(name)}, report);
    } else if (table_[k].Kind == ekComPort) {
      const std::int32_t gateway_holder = gateways_.HolderOfDevice(name);
      // A gateway line set aside for an entry whose port then failed to
      // open may still hold the device.
      if (!planned.invalid && gateway_holder == 0) gateways_.ReleaseDevice(planned.device, report);
      raw_.OpenSerialOf(k, planned, gateway_holder, report);
    }
  }
}

}  // namespace ostrel
