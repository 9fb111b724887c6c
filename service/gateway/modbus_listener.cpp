#include "modbus_listener.h"

#include "entries/status_parts.h"
#include "log/log_lines.h"
#include "modbus_bytes.h"

#include <asio/post.hpp>

#include <utility>

namespace ostrel {

// One client connection as the line's session sees it.
class ModbusListener::Client final : public modbus::ClientLink {
 public:
  Client(ModbusListener& owner, std::shared_ptr<io::ClientConnection> connection)
      : owner_(owner), connection_(std::move(connection)) {}

  modbus::ClientSession* session = nullptr;

  void Send(std::span<const std::uint8_t> bytes) override {
    connection_->Send(ChunkOf(bytes));
  }
  void PauseReading() override { connection_->HoldReading(); }
  void ResumeReading() override { connection_->ReleaseReading(); }
  void Close(modbus::CloseReason reason) override {
    const LogText line = log_lines::ModbusClientClosed(connection_->PeerText(), owner_.Port(), reason);
    owner_.last_error_ = ErrorNow(Utf8(line));
    owner_.log_.WriteLog(line);
    // The session may be answering from inside the line: the connection
    // closes once this event is over.
    asio::post(owner_.io_, [connection = connection_] { connection->Close(); });
  }
  trace::Endpoint Peer() const override { return {connection_->PeerAddress(), connection_->PeerPort()}; }

 private:
  ModbusListener& owner_;
  std::shared_ptr<io::ClientConnection> connection_;
};

ModbusListener::ModbusListener(asio::io_context& io, const ServiceLog& log, std::int32_t k, std::int32_t port,
                               modbus::ClientMode mode)
    : LoggedListenerEvents(log),
      io_(io),
      k_(k),
      requested_(port),
      mode_(mode),
      socket_(std::make_shared<io::ServerSocket>(io, port, *this)) {}

ModbusListener::~ModbusListener() { Free(); }

void ModbusListener::ClientRead(io::ClientConnection& from, io::Chunk chunk, io::ChunkDelivery&) {
  if (line_ == nullptr) return;
  auto it = clients_.find(&from);
  if (it == clients_.end()) {
    auto connection = std::static_pointer_cast<io::ClientConnection>(from.shared_from_this());
    auto client = std::make_unique<Client>(*this, std::move(connection));
    client->session = &line_->Open(mode_, *client, Port());
    it = clients_.emplace(&from, std::move(client)).first;
  }
  line_->Received(*it->second->session, ModbusBytes(chunk));
}

void ModbusListener::ClientClosed(io::ClientConnection& client) {
  // The connection may be closing from inside the line (an answer whose
  // send failed): its session leaves once this event is over.
  asio::post(io_, [this, connection = &client, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) Forget(connection);
  });
}

void ModbusListener::Forget(const io::ClientConnection* connection) {
  const auto it = clients_.find(connection);
  if (it == clients_.end()) return;
  // Its queued requests go with it; an answer in flight is read and dropped.
  line_->Close(*it->second->session);
  clients_.erase(it);
}

void ModbusListener::Free() {
  socket_->Free();
  for (const auto& [connection, client] : clients_) line_->Close(*client->session);
  clients_.clear();
}

std::size_t ModbusListener::CloseClients() {
  std::size_t connected = 0;
  for (const auto& connection : socket_->Connections()) {
    if (connection->Connected()) ++connected;
  }
  for (const auto& [connection, client] : clients_) line_->Close(*client->session);
  clients_.clear();
  socket_->CloseClients();
  line_ = nullptr;
  return connected;
}

std::size_t ModbusListener::Rekey(std::int32_t k, modbus::ClientMode mode) {
  k_ = k;
  if (mode == mode_) return 0;
  mode_ = mode;
  return CloseClients();
}

}  // namespace ostrel
