#include "relay.h"

namespace ostrel {

namespace {

void SendToClients(const TSocket_DEV& slot, platform::Chunk chunk) {
  if (!slot.Listener) return;
  for (const auto& client : slot.Listener->Connections()) client->Send(chunk);
}

}  // namespace

void Relay::ServerSocket_for_deviceClientRead(platform::ServerSocket&, platform::ClientConnection& socket) {
  const platform::Chunk chunk = socket.ReceiveAll();
  for (const std::int32_t k : table_.EntriesWithIncomingPort(socket.LocalPort())) {
    const auto slot = static_cast<std::size_t>(k);
    switch (table_[k].Kind) {
      case ekTcpConnection:
        SendToClients(endpoints_.ServerListeners[slot], chunk);
        break;
      case ekComPort:
        if (const auto& port = endpoints_.ComPorts[slot]) port->Write(chunk);
        break;
      default:
        break;
    }
  }
}

void Relay::ServerSocket_for_serverClientRead(platform::ServerSocket&, platform::ClientConnection& socket) {
  const platform::Chunk chunk = socket.ReceiveAll();
  for (const std::int32_t k : table_.TcpEntriesWithTcpPort(socket.LocalPort())) {
    SendToClients(endpoints_.DeviceListeners[static_cast<std::size_t>(k)], chunk);
  }
}

void Relay::ComPort_servRxChar(platform::ComPort& sender, std::int32_t count) {
  const std::int32_t k = sender.Tag;
  const auto chunk = sender.Read(count);
  if (k > 0 && static_cast<std::size_t>(k) < endpoints_.DeviceListeners.size()) {
    SendToClients(endpoints_.DeviceListeners[static_cast<std::size_t>(k)], chunk);
  }
}

}  // namespace ostrel
