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
  const auto it = sessions_.find(client);
  trace_->Transaction(record, it != sessions_.end() ? it->second->Link().Peer() : trace::Endpoint{});
}

void GatewayLine::Answer(ClientId client, ModbusMode, const ClientAnswer& answer) {
  if (const auto it = sessions_.find(client); it != sessions_.end()) it->second->Answer(answer);
}

void GatewayLine::Quarantine(std::uint8_t unit, bool started) {
  if (quarantine_) quarantine_(unit, started);
}

void GatewayLine::ResumeReading(ClientId client) {
  asio::post(io_, [this, client, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired()) return;
    if (const auto it = sessions_.find(client); it != sessions_.end()) it->second->Resume(Clock::now());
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
  for (const auto& [id, session] : sessions_) {
    const std::optional<TimePoint> deadline = session->Deadline();
    if (deadline && (!next || *deadline < *next)) next = deadline;
  }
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
  Rearm();
}

}  // namespace ostrel::modbus
