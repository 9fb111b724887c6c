#include "endpoints.h"

#include "line_settings.h"
#include "log_lines.h"
#include "platform/line_setting_refused.h"
#include "platform/serial_device.h"
#include "platform/spare_descriptor.h"
#include "socket_error.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace ostrel {

namespace {

// A serial Target whose settings do not parse: the entry opens nothing.
struct InvalidTarget : std::runtime_error {
  explicit InvalidTarget(LineSettingsError e) : std::runtime_error("line settings"), error(std::move(e)) {}
  LineSettingsError error;
};

struct GatewayNotRunning : std::runtime_error {
  GatewayNotRunning() : std::runtime_error("modbus gateway") {}
};

}  // namespace

Listener::Listener(Endpoints& owner, Side side, std::int32_t port)
    : owner_(owner), side_(side), socket_(std::make_shared<io::ServerSocket>(owner.io_, port, *this)) {}

void Listener::ClientRead(io::ClientConnection& from, io::Chunk chunk, io::ChunkDelivery& delivery) {
  // Each side has its handler, as each listener of the side is given it.
  if (side_ == Side::kDevice) {
    owner_.handlers_.ServerSocket_for_deviceClientRead(from.LocalPort(), chunk, delivery);
  } else {
    owner_.handlers_.ServerSocket_for_serverClientRead(from.LocalPort(), chunk, delivery);
  }
}

void Listener::ClientFailed(const io::ClientConnection&, const std::error_code& ec) {
  owner_.log_.WriteException(ESocketError(ec.value()));
}

void Listener::ClientDropped(const io::ClientConnection& client) {
  owner_.log_.WriteLog(log_lines::ClientStoppedReading(client.PeerText(), client.LocalPort()));
}

// The port bound, which differs from the table's when that is 0.
void Listener::AcceptFailed(std::uint16_t bound_port, const std::error_code& ec) {
  owner_.log_.WriteLog(log_lines::AcceptFailed(bound_port, ec));
}

void Listener::ClientRefused(std::uint16_t bound_port, std::size_t max_clients) {
  owner_.log_.WriteLog(log_lines::ClientRefused(bound_port, max_clients));
}

SerialLine::SerialLine(Endpoints& owner, std::string device, const std::string& name, const LineSettings& line)
    : owner_(owner),
      device_(std::move(device)),
      name_(name),
      port_(std::make_shared<io::ComPort>(owner.io_, name, line, *this)) {}

void SerialLine::Received(io::Chunk chunk, io::ChunkDelivery& delivery) {
  owner_.handlers_.ComPort_servRxChar(entries_, chunk, delivery);
}

void SerialLine::Lost(const std::error_code& ec) { owner_.log_.WriteLog(log_lines::ComPortLost(name_, ec)); }

void SerialLine::Reopened() { owner_.log_.WriteLog(log_lines::ComPortReopened(name_)); }

void SerialLine::WriteTimedOut(std::size_t dropped_bytes) {
  owner_.log_.WriteLog(log_lines::ComWriteTimedOut(name_, dropped_bytes));
}

Endpoints::Endpoints(asio::io_context& io, const EntryTable& table, const ServiceLog& log, ChunkHandlers& handlers)
    : io_(io), table_(table), log_(log), handlers_(handlers) {}

Endpoints::~Endpoints() { CloseEndpoints(); }

void Endpoints::OpenEndpoints() {
  const std::int32_t count = table_.EntryCount();
  entries_.assign(static_cast<std::size_t>(count) + 1, {});
  // Listeners may use up every descriptor; the spare one is kept for the
  // lines that say which of them failed.
  platform::HoldSpareDescriptor();

  for (std::int32_t k = 1; k <= count; ++k) {
    try {
      entries_[static_cast<std::size_t>(k)].device = &OpenListener(Side::kDevice, table_[k].IncomingPort, k);
    } catch (const std::exception&) {
      log_.WriteLog(log_lines::SocketOpenFailed(table_[k].IncomingPort));
    }
  }
  for (std::int32_t k = 1; k <= count; ++k) {
    if (table_[k].Kind != ekTcpConnection) continue;
    try {
      entries_[static_cast<std::size_t>(k)].server = &OpenListener(Side::kServer, table_[k].TcpPort, k);
    } catch (const std::exception&) {
      log_.WriteLog(log_lines::SocketOpenFailed(table_[k].TcpPort));
    }
  }
  for (std::int32_t k = 1; k <= count; ++k) {
    if (table_[k].Kind != ekComPort) continue;
    const std::string& target = table_[k].ComPortName;
    try {
      entries_[static_cast<std::size_t>(k)].serial = &OpenSerialLine(k);
    } catch (const InvalidTarget& invalid) {
      log_.WriteLog(log_lines::ComOpenFailed(target));
      log_.WriteLog(log_lines::LineSettingsInvalid(k, target, invalid.error));
    } catch (const GatewayNotRunning&) {
      log_.WriteLog(log_lines::ComOpenFailed(target));
      log_.WriteLog(log_lines::ModbusGatewayNotRunning(k, target));
    } catch (const platform::LineSettingRefused& refusal) {
      log_.WriteLog(log_lines::ComOpenFailed(target));
      log_.WriteLog(log_lines::LineSettingNotTaken(k, target, refusal));
    } catch (const std::exception&) {
      log_.WriteLog(log_lines::ComOpenFailed(target));
      if (const std::int32_t holder = HolderOfDevice(std::string(PortNameOf(target)))) {
        log_.WriteLog(log_lines::ComPortHeld(k, target, holder));
      }
    }
  }
}

Listener& Endpoints::OpenListener(Side side, std::int32_t port, std::int32_t k) {
  // A port holds one listener: a second one could not bind it anyway.
  const auto wanted = static_cast<std::uint16_t>(port);
  if (wanted != 0 && listeners_.contains(wanted)) throw std::system_error(std::make_error_code(std::errc::address_in_use));
  auto listener = std::make_unique<Listener>(*this, side, port);
  listener->socket_->Activate();
  const auto [placed, inserted] = listeners_.try_emplace(listener->Port(), std::move(listener));
  if (!inserted) throw std::system_error(std::make_error_code(std::errc::address_in_use));
  placed->second->entries_.push_back(k);
  return *placed->second;
}

SerialLine& Endpoints::OpenSerialLine(std::int32_t k) {
  const SerialTargetParse parsed = ParseSerialTarget(table_[k].ComPortName);
  if (!parsed.ok()) throw InvalidTarget(*parsed.error);
  // Relaying a Modbus entry's bytes raw would hand Modbus TCP frames to the
  // slaves and answers to every client: until the gateway runs here, the
  // entry fails.
  if (parsed.target.line.modbus != ModbusMode::kNone) throw GatewayNotRunning();
  const std::string& name = parsed.target.port;
  std::string device = platform::SerialDeviceKey(name);
  // A device opens once: under a second name it is as busy as under the first.
  if (serial_lines_.contains(device)) throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy));
  auto line = std::make_unique<SerialLine>(*this, device, name, parsed.target.line);
  line->port_->Open();
  SerialLine& placed = *serial_lines_.emplace(std::move(device), std::move(line)).first->second;
  placed.entries_.push_back(k);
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

// The entry whose open port holds the device that name stands for: by the
// device key, or else through the device the system says is open, whatever
// names the two entries use.
std::int32_t Endpoints::HolderOfDevice(const std::string& name) const {
  const auto it = serial_lines_.find(platform::SerialDeviceKey(name));
  if (it != serial_lines_.end()) return it->second->entries_.front();
  for (const auto& [device, line] : serial_lines_) {
    if (line->port_->HoldsDevice(name)) return line->entries_.front();
  }
  return 0;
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
