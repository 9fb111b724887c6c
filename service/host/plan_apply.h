// The apply of one entry plan to both kinds of endpoints: those that relay
// raw and those of the gateway, which know nothing of each other. A start
// and a reload run the same passes, in the order of a start: what the plan
// gives to no entry of its kind closes, then the device listeners, the
// server listeners and the serial lines open in table order, each taking
// over what is open the same way already. Between the passes each kind is
// told who of the other holds a port or a device it wants.
#pragma once

#include "entries/entry_table.h"
#include "entries/reload_report.h"
#include "gateway/modbus_gateways.h"
#include "relay/endpoints.h"

namespace ostrel {

class PlanApply {
 public:
  PlanApply(const EntryTable& table, Endpoints& raw, ModbusGateways& gateways);

  // What a start on the table opens. Never throws.
  void Open();
  // The table changed from previous: leaves open exactly what Open would
  // open now, keeping what is open the same way already, and says what it
  // did. Never throws.
  ReloadReport Reload(const EntryTable& previous);
  // Frees every endpoint, the gateway's first, whose sessions leave their
  // lines; every port and device is free on return.
  void Close();

 private:
  void Apply(const EntryTable* previous, ReloadReport* report);
  void OpenDeviceSides(const EntryPlan& plan, ReloadReport* report);
  void OpenServerSides(const EntryPlan& plan, ReloadReport* report);
  void OpenSerialLines(const EntryPlan& plan, ReloadReport* report);

  const EntryTable& table_;
  Endpoints& raw_;
  ModbusGateways& gateways_;
};

}  // namespace ostrel
