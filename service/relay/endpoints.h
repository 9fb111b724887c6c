// The live endpoints of the entry table: a listener on every entry's
// incoming port (the device side), one on every TCP entry's second port (the
// server side) and an open serial port for every serial entry.
//
// Endpoints are keyed by what they are, not by entry number: a listener by
// the port it is bound to, a serial port by its device, so that one port or
// one device is one object however the table names it and wherever its
// entries stand. Each endpoint lists the entries that use it, and each entry
// has a view of the endpoints it uses, which is what the relay reads.
//
// What a listener or serial port reads goes straight to the relay's
// handlers; the endpoints word the log lines of everything else they report.
#pragma once

#include "chunk_handlers.h"
#include "entries/reload_report.h"
#include "entries/status_snapshot.h"
#include "entries/entry_plan.h"
#include "entries/entry_table.h"
#include "entries/raw_holders.h"
#include "io/chunk.h"
#include "io/com_port.h"
#include "io/server_socket.h"
#include "line_settings.h"
#include "gateway/modbus_gateways.h"
#include "relay.h"
#include "entries/serial_history.h"
#include "log/listener_rule_lines.h"
#include "log/service_log.h"

#include <asio/io_context.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel {

class Endpoints;

enum class Side { kDevice, kServer };

// One listener and the entries that use it.
class Listener final : public io::ListenerEvents {
 public:
  Listener(Endpoints& owner, Side side, std::int32_t port);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  Side ListenerSide() const { return side_; }
  io::ServerSocket& Socket() const { return *socket_; }
  std::uint16_t Port() const { return socket_->BoundPort(); }
  std::span<const std::int32_t> Entries() const { return entries_; }
  const std::optional<control::LastError>& LastError() const { return last_error_; }

 private:
  friend class Endpoints;

  void ClientRead(io::ClientConnection& from, io::Chunk chunk, io::ChunkDelivery& delivery) override;
  void ClientFailed(const io::ClientConnection& client, const std::error_code& ec) override;
  void ClientDropped(const io::ClientConnection& client) override;
  void AcceptFailed(std::uint16_t bound_port, const std::error_code& ec) override;
  void ClientRefused(std::uint16_t bound_port, std::size_t max_clients) override;
  void ClientNotAdmitted(std::uint16_t bound_port, const asio::ip::address& peer) override;
  void ClientNoLongerAdmitted(const io::ClientConnection& client) override;
  void ClientOverLimit(std::uint16_t bound_port, const asio::ip::address& peer, std::size_t max_clients) override;
  void ClientReplaced(const io::ClientConnection& old_client, const asio::ip::tcp::endpoint& newcomer) override;
  void ClientIdle(const io::ClientConnection& client) override;

  Endpoints& owner_;
  Side side_;
  ListenerRuleLines rule_lines_;
  std::int32_t requested_;  // the table's port; 0 binds any
  std::shared_ptr<io::ServerSocket> socket_;
  std::vector<std::int32_t> entries_;
  std::optional<control::LastError> last_error_;
};

// One serial device, open, and the entries that use it.
class SerialLine final : public io::ComPortEvents {
 public:
  // name is the device's name in the table entry that opened it, line the
  // settings it runs at.
  SerialLine(Endpoints& owner, const std::string& name, const LineSettings& line);
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  const std::string& Name() const { return name_; }
  io::ComPort& Port() const { return *port_; }
  std::span<const std::int32_t> Entries() const { return entries_; }
  const LineSettings& Settings() const { return settings_; }
  const SerialHistory& History() const { return history_; }

 private:
  friend class Endpoints;

  void Received(io::Chunk chunk, io::ChunkDelivery& delivery) override;
  void Lost(const std::error_code& ec) override;
  void Reopened() override;
  void WriteTimedOut(std::size_t dropped_bytes) override;
  void SettingsRefused(const std::exception& e) override;
  void SettingsChanged() override;

  Endpoints& owner_;
  std::string name_;
  LineSettings settings_;
  std::shared_ptr<io::ComPort> port_;
  std::vector<std::int32_t> entries_;
  SerialHistory history_;
};

class Endpoints final : public EntryTargets, public RawHolders {
 public:
  Endpoints(asio::io_context& io, const EntryTable& table, const ServiceLog& log, ChunkHandlers& handlers);
  ~Endpoints();
  Endpoints(const Endpoints&) = delete;
  Endpoints& operator=(const Endpoints&) = delete;

  // Device listeners, then server listeners, then serial ports, each in
  // ascending entry order and each failure logged alone. Never throws.
  void OpenEndpoints();
  // The table changed from previous: leaves open exactly what OpenEndpoints
  // would open now, keeping what is open the same way already: a listener on
  // a port the table listens on from the same side, with its clients unless
  // their route changed, and the serial port of a device the table names, at
  // its new settings. What leaves is closed first, what comes is opened last,
  // and endpoints that failed are tried again. Gateway entries are opened
  // anew. Never throws.
  control::ReloadReport Reload(const EntryTable& previous);
  // Frees every endpoint, device listeners first, then server listeners,
  // then serial ports; every port and device is free on return.
  void CloseEndpoints();

  // The listener bound to port, null when there is none.
  const Listener* ListenerOnPort(std::uint16_t port) const;
  // The open serial port of the device that name stands for, null when there
  // is none; any name of the device finds it.
  const SerialLine* SerialLineOf(const std::string& name) const;

  std::int32_t ListenerHolder(std::uint16_t port) const override;
  std::int32_t SerialLineHolder(const std::string& name) const override;
  std::int32_t HolderOfDevice(const std::string& name) const override;

  // One line for the host: "4 of 4 ports listening, 6 clients, serial: 2
  // open, 1 lost"; clients is the number of client connections.
  std::string Summary(std::size_t clients) const;
  // The state of every entry, in table order.
  std::vector<control::EntryStatus> EntryStatuses() const;

  io::ChunkTarget* DeviceClients(std::int32_t k) const override;
  io::ChunkTarget* ServerClients(std::int32_t k) const override;
  io::ChunkTarget* SerialPort(std::int32_t k) const override;

 private:
  friend class Listener;
  friend class SerialLine;

  // What one entry uses; null where it has nothing open, and then why.
  struct EntryEndpoints {
    Listener* device = nullptr;
    Listener* server = nullptr;
    SerialLine* serial = nullptr;
    std::string device_failure;
    std::string server_failure;
    std::string serial_failure;
    std::optional<control::LastError> last_error;
  };
  void EntryFailed(std::int32_t k, std::string EntryEndpoints::*failure, std::string reason);

  // Opens what the table asks for. previous, when given, is the table that
  // ran until now, whose endpoints are taken over where they stay; report,
  // when given, is told what was opened, closed, changed, kept and what
  // failed.
  void Apply(const EntryTable* previous, control::ReloadReport* report);
  // The endpoint of entry k: the one open already if there is one, else a
  // new one. Both throw when the port cannot be used, with nothing kept; a
  // serial port also when the device does not take a setting.
  Listener& TakeListener(Side side, std::int32_t port, std::int32_t k, const ListenerOptions& options,
                         control::ReloadReport* report);
  SerialLine& TakeSerialLine(const SerialTarget& target, std::int32_t k, control::ReloadReport* report);
  // The passes of Apply: what leaves closes first, then each listener and
  // serial port is opened or taken over, each failure logged alone.
  void CloseLeaving(const EntryPlan& plan, const EntryTable* previous, control::ReloadReport* report);
  void OpenListenerOf(std::int32_t k, Side side, control::ReloadReport* report);
  void OpenSerialOf(std::int32_t k, const PlannedEntry& planned, control::ReloadReport* report);
  void SerialOpenFailed(std::int32_t k, const std::exception& e);
  const EntryEndpoints* Of(std::int32_t k) const;

  asio::io_context& io_;
  const EntryTable& table_;
  const ServiceLog& log_;
  ChunkHandlers& handlers_;

  std::map<std::uint16_t, std::unique_ptr<Listener>> listeners_;
  std::map<std::string, std::unique_ptr<SerialLine>> serial_lines_;
  // Slot k for entry k; slot 0 stays empty.
  std::vector<EntryEndpoints> entries_;
  // The plan of the table applied last.
  EntryPlan plan_;

  // The entries in a Modbus gateway mode, which the relay never sees.
  ModbusGateways gateways_;
};

}  // namespace ostrel
