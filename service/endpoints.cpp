#include "endpoints.h"

#include "log_lines.h"
#include "line_settings.h"
#include "platform/line_setting_refused.h"
#include "platform/spare_descriptor.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace ostrel {

namespace {

// A serial Target whose settings do not parse: the entry opens nothing.
struct GatewayNotRunning : std::runtime_error {
  GatewayNotRunning() : std::runtime_error("modbus gateway") {}
};

struct InvalidTarget : std::runtime_error {
  explicit InvalidTarget(LineSettingsError e) : std::runtime_error("line settings"), error(std::move(e)) {}
  LineSettingsError error;
};

void SendToClients(const TSocket_DEV& slot, io::Chunk chunk) {
  if (!slot.Listener) return;
  for (const auto& client : slot.Listener->Connections()) client->Send(chunk);
}

}  // namespace

Endpoints::Endpoints(asio::io_context& io, const EntryTable& table, const ServiceLog& log, EndpointHandlers handlers)
    : io_(io), table_(table), log_(log), handlers_(std::move(handlers)) {}

Endpoints::~Endpoints() { CloseEndpoints(); }

void Endpoints::OpenEndpoints() {
  const std::int32_t count = table_.EntryCount();
  const auto slots = static_cast<std::size_t>(count) + 1;
  DeviceListeners.assign(slots, {});
  ServerListeners.assign(slots, {});
  ComPorts.assign(slots, nullptr);
  // Listeners may use up every descriptor; the spare one is kept for the
  // lines that say which of them failed.
  platform::HoldSpareDescriptor();

  for (std::int32_t k = 1; k <= count; ++k) {
    try {
      CreateDeviceListener(k);
    } catch (const std::exception&) {
      log_.WriteLog(log_lines::SocketOpenFailed(table_[k].IncomingPort));
    }
  }
  for (std::int32_t k = 1; k <= count; ++k) {
    if (table_[k].Kind != ekTcpConnection) continue;
    try {
      CreateServerListener(k);
    } catch (const std::exception&) {
      log_.WriteLog(log_lines::SocketOpenFailed(table_[k].TcpPort));
    }
  }
  for (std::int32_t k = 1; k <= count; ++k) {
    if (table_[k].Kind != ekComPort) continue;
    try {
      OpenComPort(k);
    } catch (const InvalidTarget& invalid) {
      log_.WriteLog(log_lines::ComOpenFailed(table_[k].ComPortName));
      log_.WriteLog(log_lines::LineSettingsInvalid(k, table_[k].ComPortName, invalid.error));
    } catch (const GatewayNotRunning&) {
      log_.WriteLog(log_lines::ComOpenFailed(table_[k].ComPortName));
      log_.WriteLog(log_lines::ModbusGatewayNotRunning(k, table_[k].ComPortName));
    } catch (const platform::LineSettingRefused& refusal) {
      log_.WriteLog(log_lines::ComOpenFailed(table_[k].ComPortName));
      log_.WriteLog(log_lines::LineSettingNotTaken(k, table_[k].ComPortName, refusal));
    } catch (const std::exception&) {
      log_.WriteLog(log_lines::ComOpenFailed(table_[k].ComPortName));
      if (const std::int32_t holder = HolderOfDevice(k)) {
        log_.WriteLog(log_lines::ComPortHeld(k, table_[k].ComPortName, holder));
      }
    }
  }
}

std::shared_ptr<io::ServerSocket> Endpoints::CreateListener(
    std::int32_t port, std::function<void(std::int32_t port, io::Chunk chunk)> on_read) {
  io::ListenerEvents events{
      .client_read = [on_read = std::move(on_read)](io::ClientConnection& from,
                                                    io::Chunk chunk) { on_read(from.LocalPort(), chunk); },
      .client_failed = [this](const io::ClientConnection&,
                              const std::error_code& ec) { handlers_.client_error(ec); },
      .client_dropped =
          [this](const io::ClientConnection& c) {
            log_.WriteLog(log_lines::ClientStoppedReading(c.PeerText(), c.LocalPort()));
          },
      // The port bound, which differs from the table's when that is 0.
      .accept_failed = [this](std::uint16_t bound_port,
                              const std::error_code& ec) { log_.WriteLog(log_lines::AcceptFailed(bound_port, ec)); },
      .client_refused = [this](std::uint16_t bound_port,
                               std::size_t max_clients) { log_.WriteLog(log_lines::ClientRefused(bound_port, max_clients)); },
  };
  return std::make_shared<io::ServerSocket>(io_, port, std::move(events));
}

void Endpoints::CreateDeviceListener(std::int32_t k) {
  auto& slot = DeviceListeners[static_cast<std::size_t>(k)].Listener;
  slot = CreateListener(table_[k].IncomingPort, handlers_.device_client_read);
  slot->Activate();
}

void Endpoints::CreateServerListener(std::int32_t k) {
  auto& slot = ServerListeners[static_cast<std::size_t>(k)].Listener;
  slot = CreateListener(table_[k].TcpPort, handlers_.server_client_read);
  slot->Activate();
}

void Endpoints::OpenComPort(std::int32_t k) {
  const SerialTargetParse parsed = ParseSerialTarget(table_[k].ComPortName);
  if (!parsed.ok()) throw InvalidTarget(*parsed.error);
  // Relaying a Modbus entry's bytes raw would hand Modbus TCP frames to the
  // slaves and answers to every client: until the gateway runs here, the
  // entry fails.
  if (parsed.target.line.modbus != ModbusMode::kNone) throw GatewayNotRunning();
  const std::string& name = parsed.target.port;
  io::ComPortEvents events{
      .received = [this, k](io::Chunk chunk) { handlers_.com_rx_char(k, chunk); },
      .lost = [this, name](const std::error_code& ec) { log_.WriteLog(log_lines::ComPortLost(name, ec)); },
      .reopened = [this, name] { log_.WriteLog(log_lines::ComPortReopened(name)); },
      .write_timed_out =
          [this, name](std::size_t dropped) { log_.WriteLog(log_lines::ComWriteTimedOut(name, dropped)); },
  };
  auto& slot = ComPorts[static_cast<std::size_t>(k)];
  slot = std::make_shared<io::ComPort>(io_, name, parsed.target.line, std::move(events));
  slot->Open();
}

// Which earlier entry's port holds the device of entry k: found through the
// device the system says is open, whatever names the two entries use.
std::int32_t Endpoints::HolderOfDevice(std::int32_t k) const {
  const std::string name(PortNameOf(table_[k].ComPortName));
  for (std::int32_t holder = 1; holder < k; ++holder) {
    const auto& port = ComPorts[static_cast<std::size_t>(holder)];
    if (port && port->HoldsDevice(name)) return holder;
  }
  return 0;
}

void Endpoints::Deliver(Outlet outlet, std::int32_t k, io::Chunk chunk) {
  if (k < 1 || static_cast<std::size_t>(k) >= ComPorts.size()) return;
  const auto slot = static_cast<std::size_t>(k);
  switch (outlet) {
    case Outlet::kDeviceClients:
      SendToClients(DeviceListeners[slot], chunk);
      break;
    case Outlet::kServerClients:
      SendToClients(ServerListeners[slot], chunk);
      break;
    case Outlet::kSerialPort:
      if (ComPorts[slot]) ComPorts[slot]->Write(chunk);
      break;
  }
}

void Endpoints::CloseEndpoints() {
  for (auto& slot : DeviceListeners) {
    if (slot.Listener) slot.Listener->Free();
  }
  for (auto& slot : ServerListeners) {
    if (slot.Listener) slot.Listener->Free();
  }
  for (auto& port : ComPorts) {
    if (port) port->Free();
  }
}

}  // namespace ostrel
