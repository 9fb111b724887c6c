#include "modbus_listener.h"

#include "entries/status_parts.h"
#include "log/audit_record.h"
#include "log/log_lines.h"
#include "modbus/adu.h"
#include "modbus_bytes.h"

#include <asio/post.hpp>

#include <algorithm>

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

  // The session on the entry's line, or for a routed listener the one
  // routed by unit id.
  modbus::ClientSession* session = nullptr;
  std::unique_ptr<modbus::RoutedSession> routed;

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

  bool MayForward(std::uint16_t transaction, std::uint8_t unit, std::span<const std::uint8_t> pdu,
                  std::uint32_t group) override {
    // An RTU master asks again only once it gave up on its last request,
    // whose answer, if it comes, it no longer takes.
    if (mode_ == ModbusMode::kRtu) {
      for (audit::AuditRecord& record : pending_) Settle(record, audit::AuditRecord::Outcome::kTimeout);
      pending_.clear();
      pending_transactions_.clear();
    }
    const std::int32_t k = owner_.EntryOf(group);
    const WriteRules& rules = owner_.RulesOf(k);
    const WriteVerdict verdict = JudgeRequest(rules, connection_->PeerAddress(), pdu);
    if (verdict == WriteVerdict::kRead) return true;
    audit::AuditRecord record;
    record.when = std::chrono::system_clock::now();
    record.master_address = connection_->PeerAddress();
    record.master_port = connection_->PeerPort();
    record.entry = k;
    record.port = owner_.Port();
    record.unit = unit;
    audit::DescribeRequest(record, pdu);
    if (verdict == WriteVerdict::kRefused) {
      owner_.CountRefused(k, connection_->PeerAddress());
      if (owner_.refusal_lines_.Admit(connection_->PeerAddress(), OnceAMinute::Clock::now())) {
        owner_.log_.WriteLog(log_lines::WriteRefused(k, connection_->PeerText(), unit, pdu[0], rules.readonly));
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

void ModbusListener::CountRefused(std::int32_t k, const std::string& master) {
  Refusals* counted = &refusals_;
  for (RoutedEntry& entry : routed_entries_) {
    if (entry.k == k) counted = &entry.refusals;
  }
  ++counted->writes;
  if (const auto it = counted->by_master.find(master); it != counted->by_master.end()) {
    ++it->second;
  } else if (counted->by_master.size() < kRefusingMasters) {
    counted->by_master.emplace(master, 1);
  }
}

const ModbusListener::Refusals& ModbusListener::RefusedWrites(std::int32_t k) const {
  for (const RoutedEntry& entry : routed_entries_) {
    if (entry.k == k) return entry.refusals;
  }
  return refusals_;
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
  if (line_ == nullptr && !routed_) return;
  auto it = clients_.find(&from);
  if (it == clients_.end()) {
    auto connection = std::static_pointer_cast<io::ClientConnection>(from.shared_from_this());
    auto client = std::make_unique<Client>(*this, std::move(connection), mode_);
    if (routed_) {
      client->routed = std::make_unique<modbus::RoutedSession>(mode_, *client, routes_);
    } else {
      client->session = &line_->Open(mode_, *client, Port());
    }
    it = clients_.emplace(&from, std::move(client)).first;
  }
  if (routed_) {
    it->second->routed->Received(ModbusBytes(chunk), modbus::Clock::now());
  } else {
    line_->Received(*it->second->session, ModbusBytes(chunk));
  }
}

std::int32_t ModbusListener::EntryOf(std::uint32_t group) const {
  for (const RoutedEntry& entry : routed_entries_) {
    if (modbus::RoutedGroup(entry.k) == group) return entry.k;
  }
  return k_;
}

const WriteRules& ModbusListener::RulesOf(std::int32_t k) const {
  for (const RoutedEntry& entry : routed_entries_) {
    if (entry.k == k) return entry.rules;
  }
  return write_rules_;
}

bool ModbusListener::Serves(const modbus::GatewayLine& line) const {
  if (!routed_) return line_ == &line;
  return std::any_of(routed_entries_.begin(), routed_entries_.end(),
                     [&line](const RoutedEntry& entry) { return entry.line == &line; });
}

void ModbusListener::AddRoute(std::int32_t k, const UnitRange& range, WriteRules rules) {
  RoutedEntry& added = routed_entries_.emplace_back(RoutedEntry{k, range, std::move(rules)});
  for (RoutedEntry& before : previous_entries_) {
    if (before.range == range) added.refusals = std::move(before.refusals);
  }
  SetRoutes();
}

void ModbusListener::RouteTo(std::int32_t k, modbus::GatewayLine& line, bool broadcast) {
  for (RoutedEntry& entry : routed_entries_) {
    if (entry.k != k) continue;
    entry.line = &line;
    entry.broadcast = broadcast;
  }
  SetRoutes();
}

bool ModbusListener::DropRoute(std::int32_t k) {
  std::erase_if(routed_entries_, [k](const RoutedEntry& entry) { return entry.k == k; });
  SetRoutes();
  return !routed_entries_.empty();
}

void ModbusListener::LineGoes(modbus::GatewayLine& line) {
  for (const auto& [connection, client] : clients_) {
    if (client->routed) client->routed->Leave(line);
  }
  for (RoutedEntry& entry : routed_entries_) {
    if (entry.line == &line) entry.line = nullptr;
  }
  SetRoutes();
}

void ModbusListener::SetRoutes() {
  routes_.lines.clear();
  routes_.units = {};
  for (const RoutedEntry& entry : routed_entries_) {
    // The plan lets no ranges of one port overlap.
    routes_.units.Claim(routes_.lines.size(), entry.range);
    routes_.lines.push_back({modbus::RoutedGroup(entry.k), entry.line, entry.broadcast});
  }
}

void ModbusListener::DropSessions() {
  for (const auto& [connection, client] : clients_) {
    if (client->session != nullptr) line_->Close(*client->session);
  }
  // Routed sessions leave their lines as they go.
  clients_.clear();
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
  if (it->second->session != nullptr) line_->Close(*it->second->session);
  clients_.erase(it);
}

void ModbusListener::Free() {
  socket_->Free();
  DropSessions();
}

std::size_t ModbusListener::CloseClients() {
  std::size_t connected = 0;
  for (const auto& connection : socket_->Connections()) {
    if (connection->Connected()) ++connected;
  }
  DropSessions();
  socket_->CloseClients();
  line_ = nullptr;
  return connected;
}

std::size_t ModbusListener::Rekey(std::int32_t k, ModbusMode mode, bool routed) {
  k_ = k;
  previous_entries_ = std::exchange(routed_entries_, {});
  SetRoutes();
  if (mode == mode_ && routed == routed_) return 0;
  mode_ = mode;
  routed_ = routed;
  return CloseClients();
}

}  // namespace ostrel
