#include "relay.h"

namespace ostrel {

void Relay::ServerSocket_for_deviceClientRead(std::int32_t port, io::Chunk chunk) {
  for (const std::int32_t k : table_.EntriesWithIncomingPort(port)) {
    switch (table_[k].Kind) {
      case ekTcpConnection:
        sink_.Deliver(Outlet::kServerClients, k, chunk);
        break;
      case ekComPort:
        sink_.Deliver(Outlet::kSerialPort, k, chunk);
        break;
      default:
        break;
    }
  }
}

void Relay::ServerSocket_for_serverClientRead(std::int32_t port, io::Chunk chunk) {
  for (const std::int32_t k : table_.TcpEntriesWithTcpPort(port)) sink_.Deliver(Outlet::kDeviceClients, k, chunk);
}

void Relay::ComPort_servRxChar(std::int32_t k, io::Chunk chunk) { sink_.Deliver(Outlet::kDeviceClients, k, chunk); }

}  // namespace ostrel
