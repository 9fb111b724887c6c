// The endpoints of the entries in a Modbus gateway mode (modbus-rtu,
// modbus-tcp): one gateway line for each serial device, shared by the
// entries that agree on its settings, and a listener of each entry's own,
// whose clients become sessions on the entry's line. Nothing here passes
// through the relay: a gateway entry shares neither its port nor its device
// with an entry that relays raw, so the relay never sees their bytes.
//
// Conflicts are settled in entry order: the later entry fails, with its log
// line, and keeps nothing open. Who among the endpoints that relay raw holds
// a port or a device the gateway wants is told, not asked: the apply of the
// plan hands it in.
#pragma once

#include "gateway/gateway_audit.h"

#include "entries/reload_report.h"
#include "entries/status_snapshot.h"
#include "entries/entry_plan.h"
#include "entries/entry_table.h"
#include "entries/endpoint_census.h"
#include "line_settings.h"
#include "log/service_log.h"
#include "modbus_line.h"
#include "modbus_listener.h"

#include <asio/io_context.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace ostrel {

// Who among the endpoints that relay raw holds a gateway entry's device: the
// entry of the serial port open under its key, and the entry of the one the
// system says is open on it under whatever name; 0 for none.
struct RawDeviceHolders {
  std::int32_t by_key = 0;
  std::int32_t by_device = 0;
};

class ModbusGateways {
 public:
  // hub, when given, hears of every line's transactions while someone traces.
  ModbusGateways(asio::io_context& io, const EntryTable& table, const ServiceLog& log,
                 tracing::TraceHub* hub = nullptr);
  ~ModbusGateways();
  ModbusGateways(const ModbusGateways&) = delete;
  ModbusGateways& operator=(const ModbusGateways&) = delete;

  // Before a table is applied: each line keyed by the device it holds now.
  void KeyLinesByDeviceHeld();

  // Before a table is applied: what is open is set aside, to be taken over
  // by the entries a fresh start would give it to: the ports and devices
  // the plan gives to gateway entries. What it gives to none is closed now,
  // and report, when given, is told.
  void SetAside(const EntryPlan& plan, ReloadReport* report);
  // After a table was applied: closes what was set aside and not taken.
  void CloseSetAside(ReloadReport* report);
  // Closes the line set aside on device (a key), for a raw entry to open it.
  void ReleaseDevice(const std::string& device, ReloadReport* report);

  // For gateway entry k, as planned: opens its listener, or takes over the
  // one set aside on its port, or joins the routed listener of the entries
  // that share its port, or logs why not. raw_holder is the entry whose raw
  // listener has the port, or 0.
  void OpenListener(std::int32_t k, const PlannedEntry& planned, std::int32_t raw_holder,
                    ReloadReport* report);
  // For gateway entry k, once every listener is open: opens, takes over or
  // joins the line of its device, or logs why not and frees its listener.
  void OpenLine(std::int32_t k, RawDeviceHolders raw, ReloadReport* report);

  // For a gateway entry: its listener, line and clients in status, and true.
  bool FillStatus(std::int32_t k, EntryStatus& status) const;
  // What is open and what failed, for the host's summary line.
  EndpointCensus Count() const;

  // The gateway entry whose listener has port, or 0; port 0 is nobody's.
  std::int32_t ListenerHolder(std::int32_t port) const;
  // The first gateway entry on the device that name stands for, or 0.
  std::int32_t HolderOfDevice(const std::string& name) const;
  // The listener on port, null when there is none.
  const ModbusListener* ListenerOnPort(std::uint16_t port) const;
  // The line of the device name stands for, null when there is none.
  const ModbusLine* LineOf(const std::string& name) const;

  // Frees every listener, then every line; all are free on return.
  void CloseAll();

 private:
  // What entry k asks for, parsed once.
  struct GatewayEntry {
    SerialTarget target;
    ModbusListener* listener = nullptr;
    ModbusLine* line = nullptr;
    // Why the entry has no listener or no line, for its status.
    std::string listener_failure;
    std::string line_failure;
    std::optional<LastError> last_error;
  };
  void Failed(GatewayEntry& entry, std::string GatewayEntry::*failure, std::string utf8_reason);
  void Failed(GatewayEntry& entry, std::string GatewayEntry::*failure, const LogText& reason);
  // Entry k's listener on port, which is its alone: the one set aside on
  // it, or a new one; logs why not.
  void TakeListener(std::int32_t k, GatewayEntry& entry, std::int32_t port, ReloadReport* report);
  // The line of entry k's device: the one set aside, at new settings if
  // they changed, or a new one; throws as io::ComPort::Open.
  ModbusLine& TakeLine(std::int32_t k, const std::string& device, ReloadReport* report);
  // A line set aside, taken over at target: at its settings, or changed.
  void KeepLine(ModbusLine& line, const SerialTarget& target, ReloadReport* report);
  // The line entry k may use, shared or taken, or null with why logged;
  // raw tells who of the raw endpoints holds the device.
  ModbusLine* LineFor(std::int32_t k, GatewayEntry& entry, RawDeviceHolders raw, ReloadReport* report);
  void FreeLine(std::map<std::string, std::unique_ptr<ModbusLine>>::iterator it, ReloadReport* report);
  // Entry k's line did not open: logs why, by who holds the device if
  // anyone does. Then its listener closes again.
  void LineOpenFailed(std::int32_t k, GatewayEntry& entry, std::int32_t raw_holder, const std::exception& e);
  void DropListener(GatewayEntry& entry, ReloadReport* report);
  // Entry k of a port shared by unit ids has no line: its units are
  // nobody's, and the listener goes with the port's last entry.
  void DropRoute(std::int32_t k, GatewayEntry& entry, ReloadReport* report);

  asio::io_context& io_;
  const EntryTable& table_;
  const ServiceLog& log_;
  tracing::TraceHub* hub_;
  // Before the listeners, which write to it to the last.
  GatewayAudit audit_;
  std::map<std::int32_t, GatewayEntry> entries_;
  std::map<std::uint16_t, std::unique_ptr<ModbusListener>> listeners_;
  std::map<std::string, std::unique_ptr<ModbusLine>> lines_;
  // Open before the table being applied, and not yet taken over.
  std::map<std::uint16_t, std::unique_ptr<ModbusListener>> set_aside_listeners_;
  std::map<std::string, std::unique_ptr<ModbusLine>> set_aside_lines_;
};

}  // namespace ostrel
