// The live endpoints of the entry table: a device-side listener for every
// entry, a server-side listener for every TCP entry and a serial port for
// every serial entry, each in the slot of its entry number. The endpoints
// are where the relay's chunks go (ChunkSink), and they word the log lines
// of what their listeners and serial ports report.
#pragma once

#include "entry_table.h"
#include "io/chunk.h"
#include "io/com_port.h"
#include "io/server_socket.h"
#include "log_text.h"
#include "relay.h"
#include "service_log.h"

#include <asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace ostrel {

struct TSocket_DEV {
  std::shared_ptr<io::ServerSocket> Listener;  // null while none was created
};

// Where the chunks the endpoints read go.
struct EndpointHandlers {
  // port is the local port of the client the chunk came from.
  std::function<void(std::int32_t port, io::Chunk chunk)> device_client_read;
  std::function<void(std::int32_t port, io::Chunk chunk)> server_client_read;
  // k is the entry of the serial port the chunk came from.
  std::function<void(std::int32_t k, io::Chunk chunk)> com_rx_char;
  // A client connection failed and was closed.
  std::function<void(const std::error_code& ec)> client_error;
};

class Endpoints final : public ChunkSink {
 public:
  Endpoints(asio::io_context& io, const EntryTable& table, const ServiceLog& log, EndpointHandlers handlers);
  ~Endpoints() override;

  // Device listeners, then server listeners, then serial ports, each failure
  // logged alone. Never throws.
  void OpenEndpoints();
  // Frees every endpoint, in the order they were opened; every port is free
  // on return.
  void CloseEndpoints();

  void Deliver(Outlet outlet, std::int32_t k, io::Chunk chunk) override;

 private:
  // Both throw when the listener cannot be activated; the slot is set anyway,
  // so that the failed endpoint still holds it.
  void CreateDeviceListener(std::int32_t k);
  void CreateServerListener(std::int32_t k);
  std::shared_ptr<io::ServerSocket> CreateListener(
      std::int32_t port, std::function<void(std::int32_t port, io::Chunk chunk)> on_read);
  // Throws when the Target does not parse, the device cannot be opened or
  // does not take a setting.
  void OpenComPort(std::int32_t k);
  // The entry before k whose open port is k's device, or 0.
  std::int32_t HolderOfDevice(std::int32_t k) const;

  asio::io_context& io_;
  const EntryTable& table_;
  const ServiceLog& log_;
  EndpointHandlers handlers_;

  // Slot k belongs to entry k; slot 0 stays empty.
  std::vector<TSocket_DEV> DeviceListeners;
  std::vector<TSocket_DEV> ServerListeners;
  std::vector<std::shared_ptr<io::ComPort>> ComPorts;
};

}  // namespace ostrel
