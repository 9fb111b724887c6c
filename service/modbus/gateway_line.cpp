#include "modbus/gateway_line.h"

#include <asio/post.hpp>

#include <optional>
#include <system_error>

namespace ostrel::modbus {

GatewayLine::GatewayLine(asio::io_context& io, const GatewaySettings& settings, Writer write,
                         io::SendBudget* budget, QuarantineReport quarantine)
    : io_(io),
      write_(std::move(write)),
      quarantine_(std::move(quarantine)),
      line_(settings, *this),
      timer_(io),
      budget_(budget) {}

GatewayLine::~GatewayLine() {
  // Sessions detach from the line as they go, so they go first.
  sessions_.clear();
  if (budget_ != nullptr) budget_->Remove(counted_);
}

ClientSession& GatewayLine::Open(ModbusMode mode, ClientLink& link, std::uint32_t group) {
  auto session = std::make_unique<ClientSession>(line_, mode, link, group);
  ClientSession& opened = *session;
  sessions_.emplace(opened.Id(), std::move(session));
  return opened;
}

void GatewayLine::Close(ClientSession& session) {
  sessions_.erase(session.Id());
  line_.Poll(Clock::now());
  Rearm();
}

void GatewayLine::Received(ClientSession& session, std::span<const std::uint8_t> bytes) {
  session.Received(bytes, Clock::now());
  Rearm();
}

ClientId GatewayLine::Join(LineMember& member, ModbusMode mode, std::uint32_t group) {
  const ClientId id = line_.Attach(mode, group);
  members_.emplace(id, &member);
  return id;
}

void GatewayLine::Leave(ClientId id) {
  if (members_.erase(id) == 0) return;
  line_.Detach(id);
  line_.Poll(Clock::now());
  Rearm();
}

void GatewayLine::Forward(ClientId id, std::uint16_t transaction, std::uint8_t unit,
                          std::span<const std::uint8_t> pdu, TimePoint now) {
  line_.Submit(id, transaction, unit, pdu, now);
  Rearm();
}

void GatewayLine::LineBytes(std::span<const std::uint8_t> bytes) {
  line_.LineBytes(bytes, Clock::now());
  Rearm();
}

void GatewayLine::ChangeSettings(const GatewaySettings& settings, std::function<void()> apply) {
  line_.ChangeSettings(settings, std::move(apply), Clock::now());
  Rearm();
}

void GatewayLine::LineUp() {
  line_.LineUp(Clock::now());
  Rearm();
}

void GatewayLine::LineDown() {
  line_.LineDown(Clock::now());
  Rearm();
}

void GatewayLine::WriteLine(std::span<const std::uint8_t> frame) { write_(frame); }

void GatewayLine::Traced(ClientId client, const TracedTransaction& record) {
  // A master gone by now is named by nothing.
  trace::Endpoint master;
  if (const auto it = sessions_.find(client); it != sessions_.end()) {
    master = it->second->Link().Peer();
  } else if (const auto joined = members_.find(client); joined != members_.end()) {
    master = joined->second->Peer();
  }
  trace_->Transaction(record, master);
}

void GatewayLine::Answer(ClientId client, ModbusMode, const ClientAnswer& answer) {
  if (const auto it = sessions_.find(client); it != sessions_.end()) {
    it->second->Answer(answer);
  } else if (const auto joined = members_.find(client); joined != members_.end()) {
    joined->second->Answer(*this, client, answer);
  }
}

void GatewayLine::Quarantine(std::uint8_t unit, bool started) {
  if (quarantine_) quarantine_(unit, started);
}

void GatewayLine::ResumeReading(ClientId client) {
  asio::post(io_, [this, client, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired()) return;
    if (const auto it = sessions_.find(client); it != sessions_.end()) {
      it->second->Resume(Clock::now());
    } else if (const auto joined = members_.find(client); joined != members_.end()) {
      joined->second->Resume(Clock::now());
    }
    Rearm();
  });
}

void GatewayLine::CountQueued() {
  if (budget_ == nullptr) return;
  const std::size_t queued = line_.QueuedBytes();
  if (queued > counted_) budget_->Add(queued - counted_);
  if (queued < counted_) budget_->Remove(counted_ - queued);
  counted_ = queued;
}

void GatewayLine::Rearm() {
  CountQueued();
  std::optional<TimePoint> next = line_.NextDeadline();
  const auto earliest = [&next](const std::optional<TimePoint>& deadline) {
    if (deadline && (!next || *deadline < *next)) next = deadline;
  };
  for (const auto& [id, session] : sessions_) earliest(session->Deadline());
  for (const auto& [id, member] : members_) earliest(member->Deadline());
  if (!next) {
    timer_.cancel();
    return;
  }
  timer_.expires_at(*next);
  timer_.async_wait([this, alive = std::weak_ptr<int>(alive_)](const std::error_code& ec) {
    if (ec || alive.expired()) return;
    OnTimer();
  });
}

void GatewayLine::OnTimer() {
  const TimePoint now = Clock::now();
  line_.Poll(now);
  for (const auto& [id, session] : sessions_) session->Poll(now);
  // A member's poll may forward to this line and join it, never leave it.
  for (const auto& [id, member] : members_) member->Poll(now);
  Rearm();
}

}  // namespace ostrel::modbus
