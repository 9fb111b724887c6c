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
//
// The entries in a Modbus gateway mode are not these endpoints' own: they
// apply their part of a plan pass by pass, and are told who among the
// gateway's endpoints holds a port or a device they want.
#pragma once

#include "chunk_handlers.h"
#include "entries/reload_report.h"
#include "entries/status_snapshot.h"
#include "entries/entry_plan.h"
#include "entries/entry_table.h"
#include "entries/endpoint_census.h"
#include "entries/endpoint_events.h"
#include "io/chunk.h"
#include "io/com_port.h"
#include "io/server_socket.h"
#include "line_settings.h"
#include "relay.h"
#include "entries/serial_history.h"
#include "log/service_log.h"
#include "tracing/trace_hub.h"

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
class Listener final : public LoggedListenerEvents {
 public:
  Listener(Endpoints& owner, Side side, std::int32_t port);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  Side ListenerSide() const { return side_; }
  io::ServerSocket& Socket() const { return *socket_; }
  std::uint16_t Port() const { return socket_->BoundPort(); }
  std::span<const std::int32_t> Entries() const { return entries_; }

 private:
  friend class Endpoints;

  void ClientRead(io::ClientConnection& from, io::Chunk chunk, io::ChunkDelivery& delivery) override;

  Endpoints& owner_;
  Side side_;
  std::int32_t requested_;  // the table's port; 0 binds any
  std::shared_ptr<io::ServerSocket> socket_;
  std::vector<std::int32_t> entries_;
};

// One serial device, open, and the entries that use it.
class SerialLine final : public LoggedSerialEvents {
 public:
  // name is the device's name in the table entry that opened it, line the
  // settings it runs at.
  SerialLine(Endpoints& owner, const std::string& name, const LineSettings& line);
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  io::ComPort& Port() const { return *port_; }
  std::span<const std::int32_t> Entries() const { return entries_; }
  const LineSettings& Settings() const { return settings_; }

 private:
  friend class Endpoints;

  void Received(io::Chunk chunk, io::ChunkDelivery& delivery) override;
  void SettingsChanged() override;

  Endpoints& owner_;
  LineSettings settings_;
  std::shared_ptr<io::ComPort> port_;
  std::vector<std::int32_t> entries_;
};

class Endpoints final : public EntryTargets {
 public:
  // hub, when given, hears every chunk relayed while someone traces.
  Endpoints(asio::io_context& io, const EntryTable& table, const ServiceLog& log, ChunkHandlers& handlers,
            tracing::TraceHub* hub = nullptr);
  ~Endpoints();
  Endpoints(const Endpoints&) = delete;
  Endpoints& operator=(const Endpoints&) = delete;

  // The passes of a plan's apply, each entry's failure logged alone. Before
  // it: each serial port keyed by the device it holds now. Then what
  // leaves closes: what stays is a listener on a port that the table has on
  // the same side and that no gateway entry claims, with its clients unless
  // their route changed from previous (null at a start), and the serial
  // port of a device that a raw entry claims. report, when given, is told
  // what was opened, closed, changed, kept and what failed.
  void KeyLinesByDeviceHeld();
  void CloseLeaving(const EntryPlan& plan, const EntryTable* previous, ReloadReport* report);
  // Then entry k's listener on side, at the rules planned for it, taking
  // over the one open already on the same address; gateway_holder is the
  // gateway entry whose listener has the port, or 0. A TCP entry whose
  // Target's options do not parse opens neither side.
  void OpenListenerOf(std::int32_t k, const PlannedEntry& planned, Side side, std::int32_t gateway_holder,
                      ReloadReport* report);
  // Then a raw serial entry's port, or why it has none; gateway_holder is
  // the gateway entry whose line has its device, or 0.
  void OpenSerialOf(std::int32_t k, const PlannedEntry& planned, std::int32_t gateway_holder,
                    ReloadReport* report);
  // Frees every endpoint, device listeners first, then server listeners,
  // then serial ports; every port and device is free on return.
  void CloseEndpoints();

  // The listener bound to port, null when there is none.
  const Listener* ListenerOnPort(std::uint16_t port) const;
  // The open serial port of the device that name stands for, null when there
  // is none; any name of the device finds it.
  const SerialLine* SerialLineOf(const std::string& name) const;

  // The first entry of the listener bound to port, or 0.
  std::int32_t ListenerHolder(std::uint16_t port) const;
  // The first entry of the serial port open on name's device, found by its
  // key, or 0.
  std::int32_t SerialLineHolder(const std::string& name) const;
  // As SerialLineHolder, or else through the device the system says is
  // open, whatever names the two entries use.
  std::int32_t HolderOfDevice(const std::string& name) const;

  // What is open and what failed, for the host's summary line.
  EndpointCensus Count() const;
  // For an entry these endpoints applied: its listeners, serial port and
  // clients in status, and true.
  bool FillStatus(std::int32_t k, EntryStatus& status) const;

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
    std::optional<LastError> last_error;
    // A gateway entry's, whose endpoints are not these.
    bool gateway = false;
  };
  void EntryFailed(std::int32_t k, std::string EntryEndpoints::*failure, std::string reason);
  static void FillDeviceSide(const EntryEndpoints& e, EntryStatus& status);
  void FillServerSide(std::int32_t k, const EntryEndpoints& e, EntryStatus& status) const;

  // The endpoint of entry k: the one open already if there is one, else a
  // new one. Both throw when the port cannot be used, with nothing kept; a
  // serial port also when the device does not take a setting.
  Listener& TakeListener(Side side, std::int32_t port, std::int32_t k, const ListenerOptions& options,
                         ReloadReport* report);
  SerialLine& TakeSerialLine(const SerialTarget& target, std::int32_t k, ReloadReport* report);
  // The port of a device open already, for entry k at target's settings.
  SerialLine& KeepSerialLine(SerialLine& kept, const SerialTarget& target, std::int32_t k,
                             ReloadReport* report);
  void SerialOpenFailed(std::int32_t k, const std::exception& e);
  const EntryEndpoints* Of(std::int32_t k) const;
  // A chunk read, for the trace: once for each entry it belongs to.
  void TraceRead(Side side, const io::ClientConnection& from, io::Chunk chunk) const;
  void TraceReceived(std::span<const std::int32_t> entries, io::Chunk chunk) const;

  asio::io_context& io_;
  const EntryTable& table_;
  const ServiceLog& log_;
  ChunkHandlers& handlers_;
  tracing::TraceHub* hub_;
  // The hub's flag, or one that is never set: the one test of a chunk's
  // path while nobody traces.
  const bool* tracing_;

  std::map<std::uint16_t, std::unique_ptr<Listener>> listeners_;
  std::map<std::string, std::unique_ptr<SerialLine>> serial_lines_;
  // Slot k for entry k; slot 0 stays empty.
  std::vector<EntryEndpoints> entries_;
};

}  // namespace ostrel
