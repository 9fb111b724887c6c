// The live endpoints of the entry table: a device-side listener for every
// entry, a server-side listener for every TCP entry and a serial port for
// every serial entry, each in the slot of its entry number.
#pragma once

#include "entry_table.h"
#include "platform/com_port.h"
#include "platform/server_socket.h"
#include "service_log.h"

#include <asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {

struct TSocket_DEV {
  std::shared_ptr<platform::ServerSocket> Listener;  // null while none was created
};

// The handlers every endpoint of a side is given.
struct EndpointHandlers {
  platform::ServerSocket::ClientReadHandler device_client_read;
  platform::ServerSocket::ClientReadHandler server_client_read;
  platform::ComPort::RxCharHandler com_rx_char;
  platform::ServerSocket::ClientErrorHandler client_error;
};

class Endpoints {
 public:
  Endpoints(asio::io_context& io, const EntryTable& table, const ServiceLog& log, EndpointHandlers handlers);
  ~Endpoints();

  // Slot k belongs to entry k; slot 0 stays empty.
  std::vector<TSocket_DEV> DeviceListeners;
  std::vector<TSocket_DEV> ServerListeners;
  std::vector<std::shared_ptr<platform::ComPort>> ComPorts;

  // Device listeners, then server listeners, then serial ports, each failure
  // logged alone. Never throws.
  void OpenEndpoints();
  // Both throw when the listener cannot be activated; the slot is set anyway.
  void CreateDeviceListener(std::int32_t k);
  void CreateServerListener(std::int32_t k);
  // Frees every endpoint, in the order they were opened; every port is free
  // on return.
  void CloseEndpoints();

 private:
  std::shared_ptr<platform::ServerSocket> CreateListener(std::int32_t k, std::int32_t port,
                                                         const platform::ServerSocket::ClientReadHandler& on_read);
  void OpenComPort(std::int32_t k);
  // Written even when the endpoints have used up every descriptor.
  void LogEndpointFailure(const platform::LogText& line) const;

  asio::io_context& io_;
  const EntryTable& table_;
  const ServiceLog& log_;
  EndpointHandlers handlers_;
};

}  // namespace ostrel
