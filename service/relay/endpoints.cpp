#include "endpoints.h"

#include "entries/device_keys.h"

#include "line_settings.h"
#include "table_file.h"
#include "log/log_lines.h"
#include "platform/native_text.h"
#include "platform/serial_device.h"
#include "platform/spare_descriptor.h"
#include "entries/port_field.h"
#include "entries/serial_open_failure.h"
#include "entries/status_parts.h"
#include "tracing/chunk_event.h"

#include <asio/error.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ostrel {

Listener::Listener(Endpoints& owner, Side side, std::int32_t port)
    : LoggedListenerEvents(owner.log_),
      owner_(owner),
      side_(side),
      requested_(port),
      socket_(std::make_shared<io::ServerSocket>(owner.io_, port, *this)) {}

void Listener::ClientRead(io::ClientConnection& from, io::Chunk chunk, io::ChunkDelivery& delivery) {
  // Each side has its handler, as each listener of the side is given it.
  if (*owner_.tracing_) [[unlikely]] owner_.TraceRead(side_, from, chunk);
  if (side_ == Side::kDevice) {
    owner_.handlers_.ServerSocket_for_deviceClientRead(from.LocalPort(), chunk, delivery);
  } else {
    owner_.handlers_.ServerSocket_for_serverClientRead(from.LocalPort(), chunk, delivery);
  }
}

SerialLine::SerialLine(Endpoints& owner, const std::string& name, const LineSettings& line)
    : LoggedSerialEvents(owner.log_, name),
      owner_(owner),
      settings_(line),
      port_(std::make_shared<io::ComPort>(owner.io_, name, line, *this)) {}

void SerialLine::Received(io::Chunk chunk, io::ChunkDelivery& delivery) {
  if (*owner_.tracing_) [[unlikely]] owner_.TraceReceived(entries_, chunk);
  owner_.handlers_.ComPort_servRxChar(entries_, chunk, delivery);
}

// Said once the device took them, not when they were asked for: a device
// that refuses them says so instead.
void SerialLine::SettingsChanged() {
  log_.WriteLog(log_lines::ComSettingsChanged(name_, PrintLineSettings(LinePart(settings_))));
}

Endpoints::Endpoints(asio::io_context& io, const EntryTable& table, const ServiceLog& log, ChunkHandlers& handlers,
                     tracing::TraceHub* hub)
    : io_(io),
      table_(table),
      log_(log),
      handlers_(handlers),
      hub_(hub),
      tracing_(hub != nullptr ? &hub->ActiveFlag() : &tracing::TraceHub::Never()) {}

void Endpoints::TraceRead(Side side, const io::ClientConnection& from, io::Chunk chunk) const {
  const trace::Endpoint client{from.PeerAddress(), from.PeerPort()};
  const std::int32_t port = from.LocalPort();
  if (side == Side::kDevice) {
    for (const std::int32_t k : table_.EntriesWithIncomingPort(port)) {
      hub_->Publish(tracing::ChunkEvent(k, port, trace::Direction::kIn, client, chunk));
    }
    return;
  }
  for (const std::int32_t k : table_.TcpEntriesWithTcpPort(port)) {
    hub_->Publish(tracing::ChunkEvent(k, table_[k].IncomingPort, trace::Direction::kOut, client, chunk));
  }
}

void Endpoints::TraceReceived(std::span<const std::int32_t> entries, io::Chunk chunk) const {
  for (const std::int32_t k : entries) {
    hub_->Publish(tracing::ChunkEvent(k, table_[k].IncomingPort, trace::Direction::kOut, std::nullopt, chunk));
  }
}

Endpoints::~Endpoints() { CloseEndpoints(); }

namespace {

// Where the chunks of a client on a port go, and so where what it receives
// comes from: a client stays through a reload only if this stays the same.
std::vector<std::string> RouteOf(const EntryTable& table, Side side, std::int32_t port) {
  std::vector<std::string> route;
  if (side == Side::kServer) {
    for (const std::int32_t k : table.TcpEntriesWithTcpPort(port)) route.push_back(std::to_string(table[k].IncomingPort));
    return route;
  }
  for (const std::int32_t k : table.EntriesWithIncomingPort(port)) {
    const TSootv& e = table[k];
    if (e.Kind == ekComPort) {
      route.push_back("1:" + platform::SerialDeviceKey(std::string(PortNameOf(e.ComPortName))));
    } else if (e.Kind == ekTcpConnection) {
      route.push_back("2:" + std::to_string(e.TcpPort));
    } else {
      route.push_back(std::to_string(e.Kind) + ":");
    }
  }
  return route;
}

// The side a fresh start on table would open port on: the device side of
// its first entry that listens there, else the server side of a TCP entry.
std::optional<Side> SideOf(const EntryTable& table, std::int32_t port) {
  if (!table.EntriesWithIncomingPort(port).empty()) return Side::kDevice;
  if (!table.TcpEntriesWithTcpPort(port).empty()) return Side::kServer;
  return std::nullopt;
}

// A serial entry's failure as a reload tells it: its entry, its device, and
// its settings as the table has them, which may be what failed.
ReloadedEndpoint FailedSerialItem(std::int32_t k, std::string_view target, std::string reason) {
  std::string_view settings = SettingsTextOf(target);
  if (settings.starts_with(',')) settings.remove_prefix(1);
  return ForEntry(k, SerialItem(std::string(PortNameOf(target)), std::string(settings),
                                                  std::move(reason)));
}

std::size_t ConnectedClients(const io::ServerSocket& socket) {
  std::size_t connected = 0;
  for (const auto& client : socket.Connections()) connected += client->Connected() ? 1 : 0;
  return connected;
}

ReloadedEndpoint SerialItem(const std::string& name, const LineSettings& settings) {
  return ostrel::SerialItem(name, PrintLineSettings(settings));
}

}  // namespace

void Endpoints::KeyLinesByDeviceHeld() { KeyByDeviceHeld(serial_lines_); }

// What stays: a listener on a port that the table has on the same side and
// that no gateway entry takes, and the serial port of a device that a raw
// entry claims. What leaves is closed, first what the clients of a kept
// listener could still send to, then the rest; a kept listener whose route
// changed loses its clients. The entries then start anew from the plan.
void Endpoints::CloseLeaving(const EntryPlan& plan, const EntryTable* previous, ReloadReport* report) {
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    Listener& listener = *it->second;
    if (listener.requested_ != 0 && SideOf(table_, listener.requested_) == listener.side_ &&
        !plan.gateway_ports.contains(listener.requested_)) {
      ++it;
      continue;
    }
    if (report != nullptr) {
      report->closed.push_back(ListenerItem(it->first));
      report->clients_closed += ConnectedClients(*listener.socket_);
    }
    listener.socket_->Free();
    it = listeners_.erase(it);
  }
  for (auto it = serial_lines_.begin(); it != serial_lines_.end();) {
    if (plan.raw_devices.contains(it->first)) {
      ++it;
      continue;
    }
    if (report != nullptr) report->closed.push_back(SerialItem(it->second->name_, it->second->settings_));
    it->second->port_->Free();
    it = serial_lines_.erase(it);
  }
  for (auto& [port, listener] : listeners_) {
    listener->entries_.clear();
    if (previous != nullptr && RouteOf(*previous, listener->side_, port) != RouteOf(table_, listener->side_, port)) {
      if (report != nullptr) report->clients_closed += ConnectedClients(*listener->socket_);
      if (!listener->socket_->Connections().empty()) log_.WriteLog(log_lines::RouteChangedClientsClosed(port));
      listener->socket_->CloseClients();
    }
  }
  for (auto& [device, line] : serial_lines_) line->entries_.clear();
  entries_.assign(plan.entries.size(), {});
  for (std::size_t k = 1; k < entries_.size(); ++k) entries_[k].gateway = plan.entries[k].Gateway();
}

// The device side listens on the incoming port (field 1), the server side of
// a TCP entry on its TCP port (field 4).
void Endpoints::OpenListenerOf(std::int32_t k, const PlannedEntry& planned, Side side, std::int32_t gateway_holder,
                               ReloadReport* report) {
  const bool device_side = side == Side::kDevice;
  const std::int32_t port = device_side ? table_[k].IncomingPort : table_[k].TcpPort;
  std::string EntryEndpoints::*failure = device_side ? &EntryEndpoints::device_failure : &EntryEndpoints::server_failure;
  if (auto refused = PortFieldRefused(log_, table_, k, device_side ? 1 : 4, port)) {
    if (report != nullptr) report->failed.push_back(ListenerItem(0, *refused));
    EntryFailed(k, failure, std::move(*refused));
    return;
  }
  if (table_[k].Kind == ekTcpConnection && planned.invalid) {
    // Said once for the entry, on its first side; neither side opens.
    if (device_side) {
      log_.WriteLog(log_lines::SocketOpenFailed(port));
      log_.WriteLog(log_lines::TcpTargetInvalid(k, GetField(table_.LineOf(k), kFieldTarget), *planned.invalid));
    }
    std::string reason = Utf8(log_lines::TcpTargetProblem(*planned.invalid));
    if (report != nullptr) {
      report->failed.push_back(ForEntry(k, ListenerItem(static_cast<std::uint16_t>(port), reason)));
    }
    EntryFailed(k, failure, std::move(reason));
    return;
  }
  if (gateway_holder != 0) {
    log_.WriteLog(log_lines::SocketOpenFailed(port));
    log_.WriteLog(log_lines::PortHeldByGateway(k, port, gateway_holder));
    std::string refused = Utf8(log_lines::PortHeldByGatewayProblem(port, gateway_holder));
    if (report != nullptr) report->failed.push_back(ForEntry(k, ListenerItem(static_cast<std::uint16_t>(port), refused)));
    EntryFailed(k, failure, std::move(refused));
    return;
  }
  try {
    const ListenerOptions& options = device_side ? planned.device_listener : planned.server_listener;
    Listener& taken = TakeListener(side, port, k, options, report);
    (device_side ? entries_[static_cast<std::size_t>(k)].device : entries_[static_cast<std::size_t>(k)].server) = &taken;
  } catch (const std::exception& e) {
    log_.WriteLog(log_lines::SocketOpenFailed(port));
    EntryFailed(k, failure, ReasonOf(e));
    if (report != nullptr) {
      report->failed.push_back(ForEntry(k, ListenerItem(static_cast<std::uint16_t>(port), ReasonOf(e))));
    }
  }
}

// A serial entry that relays raw: its Target must parse, and its device
// must not be a gateway's line; then it takes the device's port.
void Endpoints::OpenSerialOf(std::int32_t k, const PlannedEntry& planned, std::int32_t gateway_holder,
                             ReloadReport* report) {
  const std::string& target = table_[k].ComPortName;
  if (planned.invalid) {
    log_.WriteLog(log_lines::ComOpenFailed(target));
    log_.WriteLog(log_lines::LineSettingsInvalid(k, target, *planned.invalid));
    EntryFailed(k, &EntryEndpoints::serial_failure, Utf8(log_lines::LineSettingsProblem(*planned.invalid)));
  } else if (gateway_holder != 0) {
    log_.WriteLog(log_lines::ComOpenFailed(target));
    log_.WriteLog(log_lines::DeviceIsGatewayLine(k, target, gateway_holder));
    EntryFailed(k, &EntryEndpoints::serial_failure, Utf8(log_lines::DeviceIsGatewayLineProblem(gateway_holder)));
  } else {
    try {
      entries_[static_cast<std::size_t>(k)].serial = &TakeSerialLine(planned.target, k, report);
      return;
    } catch (const std::exception& e) {
      SerialOpenFailed(k, e);
    }
  }
  if (report != nullptr) {
    report->failed.push_back(FailedSerialItem(k, target, entries_[static_cast<std::size_t>(k)].serial_failure));
  }
}

void Endpoints::SerialOpenFailed(std::int32_t k, const std::exception& e) {
  const std::string& target = table_[k].ComPortName;
  if (auto refused = SerialOpenRefused(log_, k, target, e)) {
    EntryFailed(k, &EntryEndpoints::serial_failure, std::move(*refused));
  } else if (const std::int32_t holder = HolderOfDevice(std::string(PortNameOf(target)))) {
    log_.WriteLog(log_lines::ComPortHeld(k, target, holder));
    EntryFailed(k, &EntryEndpoints::serial_failure, Utf8(log_lines::DeviceHeldBy(holder)));
  } else {
    log_.WriteLog(log_lines::ComPortNotOpened(k, target, ReasonOf(e)));
    EntryFailed(k, &EntryEndpoints::serial_failure, ReasonOf(e));
  }
}

Listener& Endpoints::TakeListener(Side side, std::int32_t port, std::int32_t k, const ListenerOptions& options,
                                  ReloadReport* report) {
  io::ListenerRules rules = io::ListenerRules::From(options);
  // A port holds one listener: a second one could not bind it anyway.
  const auto wanted = static_cast<std::uint16_t>(port);
  if (wanted != 0) {
    const auto it = listeners_.find(wanted);
    if (it != listeners_.end()) {
      Listener& kept = *it->second;
      // Taken already by an earlier entry, or open on the other side.
      if (!kept.entries_.empty() || kept.side_ != side) {
        throw std::system_error(std::make_error_code(std::errc::address_in_use));
      }
      if (kept.socket_->Rules().address == rules.address) {
        // New rules hold for clients from now on; those the new allow list
        // no longer admits are closed, each with its line.
        kept.socket_->SetRules(std::move(rules));
        kept.entries_.push_back(k);
        if (report != nullptr) report->kept.push_back(ListenerItem(wanted));
        return kept;
      }
      // Another address is another socket: the old one and its clients go.
      if (report != nullptr) {
        report->closed.push_back(ListenerItem(wanted));
        report->clients_closed += ConnectedClients(*kept.socket_);
      }
      kept.socket_->Free();
      listeners_.erase(it);
    }
  }
  auto listener = std::make_unique<Listener>(*this, side, port);
  listener->socket_->SetRules(std::move(rules));
  listener->socket_->Activate();
  const auto [placed, inserted] = listeners_.try_emplace(listener->Port(), std::move(listener));
  if (!inserted) throw std::system_error(std::make_error_code(std::errc::address_in_use));
  placed->second->entries_.push_back(k);
  if (report != nullptr) report->opened.push_back(ListenerItem(placed->first));
  return *placed->second;
}

SerialLine& Endpoints::KeepSerialLine(SerialLine& kept, const SerialTarget& target, std::int32_t k,
                                      ReloadReport* report) {
  // A device opens once: under a second name it is as busy as under the first.
  if (!kept.entries_.empty()) throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy));
  const std::string& name = target.port;
  kept.entries_.push_back(k);
  kept.name_ = name;
  if (const auto away = kept.history_.LostReason(); away && report != nullptr) {
    // Kept, and still waited for: the reload says the entry has no device.
    report->failed.push_back(FailedSerialItem(k, table_[k].ComPortName, *away));
  }
  // Only the line's own settings touch the device; the listener's options
  // are the listener's.
  if (LinePart(kept.settings_) == LinePart(target.line)) {
    kept.settings_ = target.line;
    if (report != nullptr && !kept.history_.LostReason()) report->kept.push_back(SerialItem(name, kept.settings_));
  } else {
    kept.settings_ = target.line;
    kept.port_->ChangeSettings(target.line);
    if (report != nullptr) report->changed.push_back(SerialItem(name, kept.settings_));
  }
  return kept;
}

SerialLine& Endpoints::TakeSerialLine(const SerialTarget& target, std::int32_t k, ReloadReport* report) {
  const TSootv& entry = table_[k];
  const std::string& name = target.port;
  std::string device = platform::SerialDeviceKey(name);
  const auto it = serial_lines_.find(device);
  if (it != serial_lines_.end()) return KeepSerialLine(*it->second, target, k, report);
  auto line = std::make_unique<SerialLine>(*this, name, target.line);
  std::optional<std::string> missing;
  try {
    line->port_->Open();
  } catch (const std::system_error& e) {
    if (!io::ComPort::Missing(e)) throw;
    // Not there yet: waited for as a lost device, its entry kept.
    missing = platform::ErrorText(e.code());
    log_.WriteLog(log_lines::ComOpenFailed(entry.ComPortName));
    log_.WriteLog(log_lines::ComPortNotOpened(k, entry.ComPortName, *missing));
    line->history_.Missing(e.code());
    line->port_->OpenWhenItAppears();
  }
  SerialLine& placed = *serial_lines_.emplace(std::move(device), std::move(line)).first->second;
  placed.entries_.push_back(k);
  if (report != nullptr) {
    if (missing) {
      report->failed.push_back(FailedSerialItem(k, entry.ComPortName, *missing));
    } else {
      report->opened.push_back(SerialItem(name, placed.settings_));
    }
  }
  return placed;
}

const Listener* Endpoints::ListenerOnPort(std::uint16_t port) const {
  const auto it = listeners_.find(port);
  return it == listeners_.end() ? nullptr : it->second.get();
}

const SerialLine* Endpoints::SerialLineOf(const std::string& name) const {
  const auto it = serial_lines_.find(platform::SerialDeviceKey(name));
  return it == serial_lines_.end() ? nullptr : it->second.get();
}

std::int32_t Endpoints::ListenerHolder(std::uint16_t port) const {
  const Listener* listener = ListenerOnPort(port);
  return listener == nullptr || listener->entries_.empty() ? 0 : listener->entries_.front();
}

std::int32_t Endpoints::SerialLineHolder(const std::string& name) const {
  const SerialLine* line = SerialLineOf(name);
  return line == nullptr || line->entries_.empty() ? 0 : line->entries_.front();
}

std::int32_t Endpoints::HolderOfDevice(const std::string& name) const {
  const auto it = serial_lines_.find(platform::SerialDeviceKey(name));
  if (it != serial_lines_.end()) return it->second->entries_.front();
  for (const auto& [device, line] : serial_lines_) {
    if (line->port_->HoldsDevice(name)) return line->entries_.front();
  }
  return 0;
}

void Endpoints::EntryFailed(std::int32_t k, std::string EntryEndpoints::*failure, std::string reason) {
  EntryEndpoints& e = entries_[static_cast<std::size_t>(k)];
  e.last_error = ErrorNow(reason);
  e.*failure = std::move(reason);
}

EndpointCensus Endpoints::Count() const {
  EndpointCensus census;
  census.listening = listeners_.size();
  census.wanted_ports = listeners_.size();
  // A port that two entries name is one port, held by the first of them.
  const auto unheld = [this](std::int32_t port) { return ListenerOnPort(static_cast<std::uint16_t>(port)) == nullptr; };
  for (std::int32_t k = 1; k <= table_.EntryCount(); ++k) {
    const TSootv& t = table_[k];
    const EntryEndpoints* e = Of(k);
    if (e == nullptr) break;
    if (e->gateway) continue;
    if (e->device == nullptr && unheld(t.IncomingPort)) ++census.wanted_ports;
    if (t.Kind == ekTcpConnection && e->server == nullptr && unheld(t.TcpPort)) ++census.wanted_ports;
    if (t.Kind == ekComPort && e->serial == nullptr) ++census.failed_lines;
  }
  census.lines = serial_lines_.size();
  for (const auto& [device, line] : serial_lines_) {
    if (!line->Port().Connected()) ++census.lost_lines;
  }
  return census;
}

bool Endpoints::FillStatus(std::int32_t k, EntryStatus& status) const {
  const EntryEndpoints* e = Of(k);
  if (e == nullptr || e->gateway) return false;
  const TSootv& entry = table_[k];
  status.last_error = e->last_error;
  FillDeviceSide(*e, status);
  if (entry.Kind == ekTcpConnection) FillServerSide(k, *e, status);
  if (entry.Kind == ekComPort) {
    if (e->serial != nullptr) {
      e->serial->History().Fill(status, e->serial->Settings());
    } else {
      SerialStatus failed;
      failed.reason = e->serial_failure;
      status.serial = failed;
    }
  }
  return true;
}

void Endpoints::FillDeviceSide(const EntryEndpoints& e, EntryStatus& status) {
  if (e.device != nullptr) {
    FillListener(e.device->Socket(), status.listener);
    AddClients(e.device->Socket(), status);
    TakeLater(status.last_error, e.device->LastError());
  } else {
    status.listener.failure = e.device_failure;
  }
}

void Endpoints::FillServerSide(std::int32_t k, const EntryEndpoints& e, EntryStatus& status) const {
  ListenerStatus server;
  server.port = static_cast<std::uint16_t>(table_[k].TcpPort);
  if (e.server != nullptr) {
    FillListener(e.server->Socket(), server);
    AddServerClients(e.server->Socket(), status);
    TakeLater(status.last_error, e.server->LastError());
  } else {
    server.failure = e.server_failure;
  }
  status.server_listener = server;
}

const Endpoints::EntryEndpoints* Endpoints::Of(std::int32_t k) const {
  if (k < 1 || static_cast<std::size_t>(k) >= entries_.size()) return nullptr;
  return &entries_[static_cast<std::size_t>(k)];
}

io::ChunkTarget* Endpoints::DeviceClients(std::int32_t k) const {
  const EntryEndpoints* e = Of(k);
  return e != nullptr && e->device != nullptr ? &e->device->Socket() : nullptr;
}

io::ChunkTarget* Endpoints::ServerClients(std::int32_t k) const {
  const EntryEndpoints* e = Of(k);
  return e != nullptr && e->server != nullptr ? &e->server->Socket() : nullptr;
}

io::ChunkTarget* Endpoints::SerialPort(std::int32_t k) const {
  const EntryEndpoints* e = Of(k);
  return e != nullptr && e->serial != nullptr ? &e->serial->Port() : nullptr;
}

void Endpoints::CloseEndpoints() {
  for (const Side side : {Side::kDevice, Side::kServer}) {
    for (const auto& [port, listener] : listeners_) {
      if (listener->side_ == side) listener->socket_->Free();
    }
  }
  for (const auto& [device, line] : serial_lines_) line->port_->Free();
  // What the loop still holds of them tells nothing once freed.
  entries_.clear();
  listeners_.clear();
  serial_lines_.clear();
}

}  // namespace ostrel
