#include "relay.h"

namespace ostrel {

void Relay::ServerSocket_for_deviceClientRead(std::int32_t port, io::Chunk chunk, io::ChunkDelivery& delivery) {
  for (const std::int32_t k : table_.EntriesWithIncomingPort(port)) {
    io::ChunkTarget* target = nullptr;
    switch (table_[k].Kind) {
      case ekTcpConnection:
        target = targets_.ServerClients(k);
        break;
      case ekComPort:
        target = targets_.SerialPort(k);
        break;
      default:
        break;
    }
    if (target != nullptr) target->Deliver(chunk, delivery);
  }
}

void Relay::ServerSocket_for_serverClientRead(std::int32_t port, io::Chunk chunk, io::ChunkDelivery& delivery) {
  for (const std::int32_t k : table_.TcpEntriesWithTcpPort(port)) {
    if (io::ChunkTarget* target = targets_.DeviceClients(k)) target->Deliver(chunk, delivery);
  }
}

void Relay::ComPort_servRxChar(std::span<const std::int32_t> entries, io::Chunk chunk, io::ChunkDelivery& delivery) {
  for (const std::int32_t k : entries) {
    if (io::ChunkTarget* target = targets_.DeviceClients(k)) target->Deliver(chunk, delivery);
  }
}

}  // namespace ostrel
