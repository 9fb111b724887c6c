#include "endpoints.h"

#include "platform/native_text.h"

#include <exception>
#include <string>

namespace ostrel {

namespace {

const std::string kSocketOpenFailed = "Произошла ошибка при открытии сокета порт ";
const std::string kComOpenFailed = "Произошла ошибка при открытии \u0421\u041e\u041c-порта";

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

  for (std::int32_t k = 1; k <= count; ++k) {
    try {
      CreateDeviceListener(k);
    } catch (const std::exception&) {
      log_.WriteLog(kSocketOpenFailed + std::to_string(table_[k].IncomingPort));
    }
  }
  for (std::int32_t k = 1; k <= count; ++k) {
    if (table_[k].Kind != ekTcpConnection) continue;
    try {
      CreateServerListener(k);
    } catch (const std::exception&) {
      log_.WriteLog(kSocketOpenFailed + std::to_string(table_[k].TcpPort));
    }
  }
  for (std::int32_t k = 1; k <= count; ++k) {
    if (table_[k].Kind != ekComPort) continue;
    try {
      OpenComPort(k);
    } catch (const std::exception&) {
      log_.WriteLog(platform::LogText(kComOpenFailed) + platform::Verbatim{table_[k].ComPortName});
    }
  }
}

std::shared_ptr<platform::ServerSocket> Endpoints::CreateListener(
    std::int32_t k, std::int32_t port, const platform::ServerSocket::ClientReadHandler& on_read) {
  auto listener = std::make_shared<platform::ServerSocket>(io_);
  listener->Tag = k;
  listener->OnClientRead = on_read;
  listener->OnClientError = handlers_.client_error;
  listener->OnClientDropped = [this](const platform::ClientConnection& c) {
    log_.WriteLog("Клиент " + c.PeerText() + " порта " + std::to_string(c.LocalPort()) +
                  " не принимает данные, соединение закрыто");
  };
  listener->OnAcceptError = [this](platform::ServerSocket& s, const std::error_code& ec) {
    log_.WriteLog("Не удаётся принять соединение на порту " + std::to_string(s.Port) + ": " + platform::ErrorText(ec));
  };
  listener->Port = port;
  return listener;
}

void Endpoints::CreateDeviceListener(std::int32_t k) {
  auto& slot = DeviceListeners[static_cast<std::size_t>(k)].Listener;
  slot = CreateListener(k, table_[k].IncomingPort, handlers_.device_client_read);
  slot->Activate();
}

void Endpoints::CreateServerListener(std::int32_t k) {
  auto& slot = ServerListeners[static_cast<std::size_t>(k)].Listener;
  slot = CreateListener(k, table_[k].TcpPort, handlers_.server_client_read);
  slot->Activate();
}

void Endpoints::OpenComPort(std::int32_t k) {
  auto& slot = ComPorts[static_cast<std::size_t>(k)];
  slot = std::make_shared<platform::ComPort>(io_);
  slot->Tag = k;
  slot->OnRxChar = handlers_.com_rx_char;
  slot->OnReport = [this](platform::ComPort&, const platform::LogText& message) { log_.WriteLog(message); };
  slot->Port = table_[k].ComPortName;
  slot->Open();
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
