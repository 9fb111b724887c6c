// The endpoints of the entries in a Modbus gateway mode (modbus-rtu,
// modbus-tcp): one gateway line for each serial device, shared by the
// entries that agree on its settings, and a listener of each entry's own,
// whose clients become sessions on the entry's line. Nothing here passes
// through the relay: a gateway entry shares neither its port nor its device
// with an entry that relays raw, so the relay never sees their bytes.
//
// Conflicts are settled in entry order: the later entry fails, with its log
// line, and keeps nothing open.
#pragma once

#include "entries/reload_report.h"
#include "entries/status_snapshot.h"
#include "entries/entry_plan.h"
#include "entries/entry_table.h"
#include "entries/raw_holders.h"
#include "io/chunk.h"
#include "io/com_port.h"
#include "io/server_socket.h"
#include "line_settings.h"
#include "modbus/client_session.h"
#include "modbus/gateway_line.h"
#include "modbus/line_scheduler.h"
#include "platform/fine_timers.h"
#include "entries/serial_history.h"
#include "gateway/gateway_audit.h"
#include "gateway/write_rules.h"
#include "log/listener_rule_lines.h"
#include "log/once_a_minute.h"
#include "log/service_log.h"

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

// The gateway's view of a line's settings.
modbus::GatewaySettings GatewaySettingsOf(const LineSettings& line);

// One serial device run as a gateway line, and the entries that use it.
class ModbusLine final : public io::ComPortEvents {
 public:
  // name is the device's name in the entry that opened it.
  ModbusLine(asio::io_context& io, const ServiceLog& log, const std::string& name,
             const LineSettings& line);
  ~ModbusLine();
  ModbusLine(const ModbusLine&) = delete;
  ModbusLine& operator=(const ModbusLine&) = delete;

  // Throws as io::ComPort::Open.
  void Open() {
    port_->Open();
    gateway_.LineUp();
  }
  // The device was not there to open: the line fails its requests at once
  // and opens the device when it appears.
  void WaitForDevice(const std::error_code& ec);
  const std::string& Name() const { return name_; }
  const LineSettings& Settings() const { return settings_; }
  const io::ComPort& Port() const { return *port_; }
  modbus::GatewayLine& Gateway() { return gateway_; }
  const modbus::GatewayLine& Gateway() const { return gateway_; }
  std::span<const std::int32_t> Entries() const { return entries_; }
  const SerialHistory& History() const { return history_; }

 private:
  friend class ModbusGateways;

  void Received(io::Chunk chunk, io::ChunkDelivery& delivery) override;
  void Lost(const std::error_code& ec) override;
  void Reopened() override;
  void WriteTimedOut(std::size_t dropped_bytes) override;
  // The device did not take the settings of a reload: it is closed and
  // retried at them, as a lost one.
  void SettingsRefused(const std::exception& e) override;

  // Runs at line once the transaction in flight is over; the device takes
  // it then, after what was written has gone out. Clients, queue and
  // counters stay.
  void ChangeSettings(const std::string& name, const LineSettings& line);

  const ServiceLog& log_;
  std::string name_;
  LineSettings settings_;
  std::shared_ptr<io::ComPort> port_;
  // What the device was last told to run at, which settings_ may be ahead of.
  LineSettings device_settings_;
  // The line's silence is timed in milliseconds.
  platform::FineTimers fine_timers_;
  modbus::GatewayLine gateway_;
  std::vector<std::int32_t> entries_;
  SerialHistory history_;
};

// The listener of one gateway entry: each client connection is a session
// on the entry's line, in the entry's mode.
class ModbusListener final : public io::ListenerEvents {
 public:
  ModbusListener(asio::io_context& io, const ServiceLog& log, std::int32_t k, std::int32_t port,
                 modbus::ClientMode mode, GatewayAudit& audit);
  ~ModbusListener();
  ModbusListener(const ModbusListener&) = delete;
  ModbusListener& operator=(const ModbusListener&) = delete;

  // Where it listens and whom it admits (a gateway takes no client rules):
  // before Activate, or for clients from now on, those the new allow list
  // no longer admits closed.
  void SetRules(io::ListenerRules rules) { socket_->SetRules(std::move(rules)); }
  // Who may write through it, from the next request on.
  void SetWriteRules(WriteRules rules) { write_rules_ = std::move(rules); }
  // Requests other than reads refused, and of them the masters' addresses
  // counted, up to kRefusingMasters of them.
  static constexpr std::size_t kRefusingMasters = 64;
  std::uint64_t RefusedWrites() const { return refused_writes_; }
  const std::map<std::string, std::uint64_t>& RefusedWritesByMaster() const { return refused_by_master_; }
  // Binds and listens; throws std::system_error.
  void Activate() { socket_->Activate(); }
  std::uint16_t Port() const { return socket_->BoundPort(); }
  // The table's port; 0 binds any.
  std::int32_t Requested() const { return requested_; }
  std::int32_t Entry() const { return k_; }
  const io::ServerSocket& Socket() const { return *socket_; }
  const std::optional<control::LastError>& LastError() const { return last_error_; }
  // From now on the clients' requests go to line, which must outlive this
  // listener's activity (Free first).
  void Serve(modbus::GatewayLine& line) { line_ = &line; }
  bool Serves(const modbus::GatewayLine& line) const { return line_ == &line; }
  // Taken over by entry k of a new table, in mode; clients of another mode
  // cannot go on, so they are closed, and their number returned.
  std::size_t Rekey(std::int32_t k, modbus::ClientMode mode);
  // Closes every client, whose requests leave the line, and serves no line
  // until Serve; the listener stays. Returns how many were connected.
  std::size_t CloseClients();
  // Closes the listener and every client; their requests leave the line.
  void Free();

 private:
  class Client;

  void ClientRead(io::ClientConnection& from, io::Chunk chunk, io::ChunkDelivery& delivery) override;
  void ClientFailed(const io::ClientConnection& client, const std::error_code& ec) override;
  void ClientDropped(const io::ClientConnection& client) override;
  void AcceptFailed(std::uint16_t bound_port, const std::error_code& ec) override;
  void ClientRefused(std::uint16_t bound_port, std::size_t max_clients) override;
  void ClientClosed(io::ClientConnection& client) override;
  void ClientNotAdmitted(std::uint16_t bound_port, const asio::ip::address& peer) override {
    rule_lines_.NotAdmitted(bound_port, peer);
  }
  void ClientNoLongerAdmitted(const io::ClientConnection& client) override { rule_lines_.NoLongerAdmitted(client); }
  void Forget(const io::ClientConnection* connection);
  void CountRefused(const std::string& master);

  asio::io_context& io_;
  const ServiceLog& log_;
  std::int32_t k_;
  std::int32_t requested_;
  modbus::ClientMode mode_;
  std::shared_ptr<io::ServerSocket> socket_;
  modbus::GatewayLine* line_ = nullptr;
  std::map<const io::ClientConnection*, std::unique_ptr<Client>> clients_;
  std::optional<control::LastError> last_error_;
  GatewayAudit& audit_;
  ListenerRuleLines rule_lines_;
  WriteRules write_rules_;
  std::uint64_t refused_writes_ = 0;
  std::map<std::string, std::uint64_t> refused_by_master_;
  OnceAMinute refusal_lines_;
  // Posted work checks this is still alive before touching the clients.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class ModbusGateways {
 public:
  // raw is what the byte relay holds, asked who holds a port or a device.
  ModbusGateways(asio::io_context& io, const EntryTable& table, const ServiceLog& log, const RawHolders& raw);
  ~ModbusGateways();
  ModbusGateways(const ModbusGateways&) = delete;
  ModbusGateways& operator=(const ModbusGateways&) = delete;

  // Before a table is applied: each line keyed by the device it holds now.
  void KeyLinesByDeviceHeld();

  // Before a table is applied: what is open is set aside, to be taken over
  // by the entries a fresh start would give it to: the ports and devices
  // the plan gives to gateway entries. What it gives to none is closed now,
  // and report, when given, is told.
  void SetAside(const EntryPlan& plan, control::ReloadReport* report);
  // After a table was applied: closes what was set aside and not taken.
  void CloseSetAside(control::ReloadReport* report);
  // Closes the line set aside on device (a key), for a raw entry to open it.
  void ReleaseDevice(const std::string& device, control::ReloadReport* report);

  // For gateway entry k, whose Target is target: opens its listener, or
  // takes over the one set aside on its port, or logs why not.
  void OpenListener(std::int32_t k, const SerialTarget& target, control::ReloadReport* report);
  // When a gateway entry holds port, which entry k then may not share: logs
  // the refusal and returns its reason (UTF-8).
  std::optional<std::string> RefusesPort(std::int32_t k, std::int32_t port) const;
  // For a gateway entry: opens, takes over or joins the line of its device,
  // or logs why not and frees its listener, and returns true. False for
  // other entries.
  bool OpenLine(std::int32_t k, control::ReloadReport* report);

  // Whether entry k is a gateway entry, open or failed.
  bool Holds(std::int32_t k) const { return entries_.contains(k); }
  // For a gateway entry: its listener, line and clients in status, and true.
  bool FillStatus(std::int32_t k, control::EntryStatus& status) const;
  struct Census {
    std::size_t listening = 0;     // listeners open
    std::size_t failed_ports = 0;  // gateway entries without one
    std::size_t lines = 0;         // lines open or lost
    std::size_t lost_lines = 0;
    std::size_t failed_lines = 0;  // gateway entries without a line
  };
  Census Count() const;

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
    std::optional<control::LastError> last_error;
  };
  void Failed(GatewayEntry& entry, std::string GatewayEntry::*failure, std::string utf8_reason);
  void Failed(GatewayEntry& entry, std::string GatewayEntry::*failure, const LogText& reason);
  // The line of entry k's device: the one set aside, at new settings if
  // they changed, or a new one; throws as io::ComPort::Open.
  ModbusLine& TakeLine(std::int32_t k, const std::string& device, control::ReloadReport* report);
  void FreeLine(std::map<std::string, std::unique_ptr<ModbusLine>>::iterator it, control::ReloadReport* report);
  // Entry k's line did not open: logs why, by who holds the device if
  // anyone does. Then its listener closes again.
  void LineOpenFailed(std::int32_t k, GatewayEntry& entry, const std::exception& e);
  void DropListener(GatewayEntry& entry, control::ReloadReport* report);

  asio::io_context& io_;
  const EntryTable& table_;
  const ServiceLog& log_;
  const RawHolders& raw_;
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
