// One serial line run as a Modbus gateway on the service's io_context: the
// line's scheduler, the one timer that wakes it and its clients' partial
// requests, and the sessions of its clients. Everything runs on the
// io_context's thread; the scheduler's wishes to resume a client are posted,
// so that no callback reenters it.
#pragma once

#include "modbus/client_session.h"
#include "io/send_budget.h"
#include "modbus/line_scheduler.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace ostrel::modbus {

// Who hears what passes on a line, for the live trace.
class LineTraceSink {
 public:
  // Whether anyone traces: asked before a record is built.
  virtual bool Tracing() const = 0;
  virtual void Transaction(const TracedTransaction& record, const trace::Endpoint& master) = 0;
  virtual void Line(trace::LineNoteKind what, std::span<const std::uint8_t> bytes) = 0;

 protected:
  ~LineTraceSink() = default;
};

class GatewayLine;

// A client of the line whose requests something else frames: a master of a
// port whose unit ids several lines share (routed_session.h), joined to
// each line it uses under an id of that line.
class LineMember {
 public:
  // An answer from line for a request of id, the member's id there.
  virtual void Answer(const GatewayLine& line, ClientId id, const ClientAnswer& answer) = 0;
  // A line it waited for has room again.
  virtual void Resume(TimePoint now) = 0;
  virtual trace::Endpoint Peer() const = 0;
  // When Poll() has something to do, as ClientSession's.
  virtual std::optional<TimePoint> Deadline() const = 0;
  virtual void Poll(TimePoint now) = 0;

 protected:
  ~LineMember() = default;
};

class GatewayLine final : private LineIo {
 public:
  // Writes a frame to the serial port.
  using Writer = std::function<void(std::span<const std::uint8_t> frame)>;
  // Told when a unit goes into quarantine (started) and comes out of it.
  using QuarantineReport = std::function<void(std::uint8_t unit, bool started)>;

  // Requests waiting on the line count against budget, when there is one.
  GatewayLine(asio::io_context& io, const GatewaySettings& settings, Writer write,
              io::SendBudget* budget = nullptr, QuarantineReport quarantine = {});
  ~GatewayLine() override;
  GatewayLine(const GatewayLine&) = delete;
  GatewayLine& operator=(const GatewayLine&) = delete;

  // A session for a new client connection, counted for group (the entry it
  // came through); Close() it before its link goes.
  ClientSession& Open(ModbusMode mode, ClientLink& link, std::uint32_t group = 0);
  void Close(ClientSession& session);

  // Bytes one client sent.
  void Received(ClientSession& session, std::span<const std::uint8_t> bytes);

  // A member's id on this line, its requests counted for group; Leave() it
  // before the member goes. Its requests come framed, by Forward, as long
  // as Accepts says the line takes them.
  ClientId Join(LineMember& member, ModbusMode mode, std::uint32_t group);
  void Leave(ClientId id);
  bool Accepts(ClientId id) const { return line_.Accepts(id); }
  void Forward(ClientId id, std::uint16_t transaction, std::uint8_t unit, std::span<const std::uint8_t> pdu,
               TimePoint now);
  // A member's deadline may have moved: the timer is set again.
  void Wake() { Rearm(); }
  // Bytes from the serial port.
  void LineBytes(std::span<const std::uint8_t> bytes);
  // The device is open, at last or again / is away (LineScheduler::LineUp,
  // LineDown).
  void LineUp();
  void LineDown();

  // Runs at settings once the transaction in flight is over; apply sets the
  // device then (LineScheduler::ChangeSettings). Sessions, queue and
  // counters stay.
  void ChangeSettings(const GatewaySettings& settings, std::function<void()> apply);

  // From now on sink hears of every transaction while it traces; null: nobody.
  void TraceTo(LineTraceSink* sink) { trace_ = sink; }

  const LineCounters& Counters() const { return line_.Counters(); }
  bool InQuarantine(std::uint8_t unit) const { return line_.InQuarantine(unit); }
  std::size_t QueuedBytes() const { return line_.QueuedBytes(); }

 private:
  void WriteLine(std::span<const std::uint8_t> frame) override;
  void Answer(ClientId client, ModbusMode mode, const ClientAnswer& answer) override;
  void ResumeReading(ClientId client) override;
  void Quarantine(std::uint8_t unit, bool started) override;
  bool Tracing() const override { return trace_ != nullptr && trace_->Tracing(); }
  void Traced(ClientId client, const TracedTransaction& record) override;
  void TracedLine(trace::LineNoteKind what, std::span<const std::uint8_t> bytes) override { trace_->Line(what, bytes); }

  // Sets the timer to the earliest deadline of the line and the sessions,
  // and tells the budget what the waiting requests hold now.
  void Rearm();
  void CountQueued();
  void OnTimer();

  asio::io_context& io_;
  Writer write_;
  QuarantineReport quarantine_;
  LineScheduler line_;
  asio::steady_timer timer_;
  std::map<ClientId, std::unique_ptr<ClientSession>> sessions_;
  std::map<ClientId, LineMember*> members_;
  io::SendBudget* budget_;
  LineTraceSink* trace_ = nullptr;
  std::size_t counted_ = 0;  // what the budget holds for this line
  // Posted work checks this is still alive before touching the line.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ostrel::modbus
