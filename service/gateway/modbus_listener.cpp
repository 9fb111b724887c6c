#include "modbus_listener.h"

#include "entries/status_parts.h"
#include "log/audit_record.h"
#include "log/log_lines.h"
#include "modbus/adu.h"
#include "modbus_bytes.h"

#include <asio/post.hpp>

#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

namespace ostrel {

// One client connection as the line's session sees it. Requests other than
// reads are judged by the entry's write rules and go to the audit: a
// refused one at once, a forwarded one with what became of it.
class ModbusListener::Client final : public modbus::ClientLink {
 public:
  Client(ModbusListener& owner, std::shared_ptr<io::ClientConnection> connection, ModbusMode mode)
      : owner_(owner), connection_(std::move(connection)), mode_(mode) {}
  ~Client() override {
    // Gone before an answer: as far as the audit knows, none came.
    for (audit::AuditRecord& record : pending_) Settle(record, audit::AuditRecord::Outcome::kTimeout);
  }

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

  bool MayForward(std::uint16_t transaction, std::uint8_t unit, std::span<const std::uint8_t> pdu) override {
    // An RTU master asks again only once it gave up on its last request,
    // whose answer, if it comes, it no longer takes.
    if (mode_ == ModbusMode::kRtu) {
      for (audit::AuditRecord& record : pending_) Settle(record, audit::AuditRecord::Outcome::kTimeout);
      pending_.clear();
      pending_transactions_.clear();
    }
    const WriteVerdict verdict = JudgeRequest(owner_.write_rules_, connection_->PeerAddress(), pdu);
    if (verdict == WriteVerdict::kRead) return true;
    audit::AuditRecord record;
    record.when = std::chrono::system_clock::now();
    record.master_address = connection_->PeerAddress();
    record.master_port = connection_->PeerPort();
    record.entry = owner_.k_;
    record.port = owner_.Port();
    record.unit = unit;
    audit::DescribeRequest(record, pdu);
    if (verdict == WriteVerdict::kRefused) {
      owner_.CountRefused(connection_->PeerAddress());
      if (owner_.refusal_lines_.Admit(connection_->PeerAddress(), OnceAMinute::Clock::now())) {
        owner_.log_.WriteLog(log_lines::WriteRefused(owner_.k_, connection_->PeerText(), unit, pdu[0],
                                                     owner_.write_rules_.readonly));
      }
      Settle(record, audit::AuditRecord::Outcome::kRefused);
      return false;
    }
    if (unit == modbus::kBroadcastUnit) {
      // No slave answers a broadcast.
      Settle(record, audit::AuditRecord::Outcome::kSent);
      return true;
    }
    pending_.push_back(std::move(record));
    pending_transactions_.push_back(transaction);
    return true;
  }

  void Answering(const modbus::ClientAnswer& answer) override {
    if (answer.pdu.empty()) return;
    const std::uint8_t function = answer.pdu[0] & static_cast<std::uint8_t>(~modbus::kExceptionBit);
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      audit::AuditRecord& record = pending_[i];
      if (pending_transactions_[i] != answer.transaction || record.unit != answer.unit || record.function != function) {
        continue;
      }
      if ((answer.pdu[0] & modbus::kExceptionBit) == 0) {
        Settle(record, audit::AuditRecord::Outcome::kAnswered);
      } else if (answer.pdu.size() >= 2 && answer.pdu[1] == modbus::kGatewayTargetFailed) {
        // The gateway's own answer when the slave said nothing in time.
        Settle(record, audit::AuditRecord::Outcome::kTimeout);
      } else {
        record.exception_code = answer.pdu.size() >= 2 ? answer.pdu[1] : 0;
        Settle(record, audit::AuditRecord::Outcome::kException);
      }
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      pending_transactions_.erase(pending_transactions_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

 private:
  void Settle(audit::AuditRecord& record, audit::AuditRecord::Outcome outcome) {
    record.outcome = outcome;
    owner_.audit_.Write(record);
  }

  ModbusListener& owner_;
  std::shared_ptr<io::ClientConnection> connection_;
  ModbusMode mode_;
  // Forwarded requests other than reads whose answer has not come, in the
  // order they came, with their transaction ids.
  std::vector<audit::AuditRecord> pending_;
  std::vector<std::uint16_t> pending_transactions_;
};

void ModbusListener::CountRefused(const std::string& master) {
  ++refused_writes_;
  if (const auto it = refused_by_master_.find(master); it != refused_by_master_.end()) {
    ++it->second;
  } else if (refused_by_master_.size() < kRefusingMasters) {
    refused_by_master_.emplace(master, 1);
  }
}

ModbusListener::ModbusListener(asio::io_context& io, const ServiceLog& log, std::int32_t k, std::int32_t port,
                               ModbusMode mode, GatewayAudit& audit)
    : LoggedListenerEvents(log),
      io_(io),
      k_(k),
      requested_(port),
      mode_(mode),
      socket_(std::make_shared<io::ServerSocket>(io, port, *this)),
      audit_(audit) {}

ModbusListener::~ModbusListener() { Free(); }

void ModbusListener::ClientRead(io::ClientConnection& from, io::Chunk chunk, io::ChunkDelivery&) {
  if (line_ == nullptr) return;
  auto it = clients_.find(&from);
  if (it == clients_.end()) {
    auto connection = std::static_pointer_cast<io::ClientConnection>(from.shared_from_this());
    auto client = std::make_unique<Client>(*this, std::move(connection), mode_);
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

std::size_t ModbusListener::Rekey(std::int32_t k, ModbusMode mode) {
  k_ = k;
  if (mode == mode_) return 0;
  mode_ = mode;
  return CloseClients();
}

}  // namespace ostrel
