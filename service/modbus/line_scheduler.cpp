#include "modbus/line_scheduler.h"

#include "modbus/adu.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ostrel::modbus {

Clock::duration AnswerSilence(const GatewaySettings& settings) {
  return std::max(settings.timing.FrameSilence(), settings.silence_floor);
}

Clock::duration RecoveryQuiet(const GatewaySettings& settings) {
  return std::max<Clock::duration>(std::chrono::milliseconds(100), 5 * AnswerSilence(settings));
}

LineScheduler::LineScheduler(const GatewaySettings& settings, LineIo& io)
    : settings_(settings),
      io_(io),
      frame_silence_(settings.timing.FrameSilence()),
      response_(AnswerSilence(settings)) {}

ClientId LineScheduler::Attach(ModbusMode mode, std::uint32_t group) {
  const ClientId id = next_client_++;
  clients_.emplace(id, Client{mode, group, {}, 0});
  return id;
}

void LineScheduler::Detach(ClientId client) {
  const auto it = clients_.find(client);
  if (it == clients_.end()) return;
  for (const Request& request : it->second.queue) {
    queued_bytes_ -= Footprint(request);
    // A read waiting for its retry was counted as sent.
    if (request.attempts == 0) Count(&TransactionCounters::dropped, request.unit, it->second.group);
    Trace(client, it->second.mode, it->second.group, request, {}, trace::Outcome::kDropped, request.received);
  }
  clients_.erase(it);
  if (in_flight_ && in_flight_->client == client) in_flight_->client_gone = true;
}

void LineScheduler::LineUp(TimePoint now) {
  up_ = true;
  HoldQuiet(RecoveryQuiet(settings_), now);
  Poll(now);
}

void LineScheduler::LineDown(TimePoint now) {
  up_ = false;
  if (state_ == State::kAwaiting) Finish(Outcome::kTimeout, now);
  if (state_ == State::kTurnaround) state_ = State::kIdle;
  for (auto& [id, client] : clients_) {
    while (!client.queue.empty()) {
      Request request = std::move(client.queue.front());
      client.queue.pop_front();
      queued_bytes_ -= Footprint(request);
      if (request.attempts == 0) Count(&TransactionCounters::failed_fast, request.unit, client.group);
      Refuse(id, client, request.transaction, request.unit, request.pdu[0], kGatewayPathUnavailable);
      TraceRefusal(id, client, request, kGatewayPathUnavailable, trace::Outcome::kFailedFast, now);
    }
  }
  Poll(now);
}

bool LineScheduler::Accepts(ClientId client) const {
  const auto it = clients_.find(client);
  return it != clients_.end() && it->second.queue.size() < settings_.client_queue_limit;
}

void LineScheduler::Submit(ClientId client, std::uint16_t transaction, std::uint8_t unit,
                           std::span<const std::uint8_t> pdu, TimePoint now) {
  const auto it = clients_.find(client);
  if (it == clients_.end() || pdu.empty()) return;
  Client& owner = it->second;
  const std::uint64_t sequence = next_sequence_++;
  Count(&TransactionCounters::received, unit, owner.group);
  // An RTU client that asks again has given up on what it asked before,
  // whatever happens to the new request.
  if (owner.mode == ModbusMode::kRtu) owner.newest = sequence;

  const bool slave = unit >= 1 && unit <= kHighestSlave;
  const bool broadcast = unit == kBroadcastUnit && settings_.broadcast && IsWriteOnlyFunction(pdu[0]);
  // The trace's record of a request refused at once; built only for it.
  const auto refused = [&](std::uint8_t code, trace::Outcome outcome) {
    Refuse(client, owner, transaction, unit, pdu[0], code);
    if (!io_.Tracing()) return;
    const Request request{sequence, transaction, unit, std::vector<std::uint8_t>(pdu.begin(), pdu.end()), 0, now};
    TraceRefusal(client, owner, request, code, outcome, now);
  };
  if (!slave && !broadcast) {
    Count(&TransactionCounters::refused, unit, owner.group);
    refused(kGatewayPathUnavailable, trace::Outcome::kRefused);
    return;
  }
  if (!up_) {
    Count(&TransactionCounters::failed_fast, unit, owner.group);
    refused(kGatewayPathUnavailable, trace::Outcome::kFailedFast);
    return;
  }
  if (const auto it = silent_units_.find(unit); it != silent_units_.end() && it->second.quarantined && now < it->second.probe_at) {
    Count(&TransactionCounters::quarantined, unit, owner.group);
    refused(kGatewayTargetFailed, trace::Outcome::kQuarantined);
    return;
  }

  Request request{sequence, transaction, unit, std::vector<std::uint8_t>(pdu.begin(), pdu.end()), 0, now};
  queued_bytes_ += Footprint(request);
  if (owner.mode == ModbusMode::kRtu && !owner.queue.empty()) {
    queued_bytes_ -= Footprint(owner.queue.back());
    if (owner.queue.back().attempts == 0) Count(&TransactionCounters::replaced, owner.queue.back().unit, owner.group);
    Trace(client, owner.mode, owner.group, owner.queue.back(), {}, trace::Outcome::kReplaced, now);
    owner.queue.back() = std::move(request);
  } else {
    if (owner.queue.empty()) StartsWaiting(owner);
    owner.queue.push_back(std::move(request));
  }
  Poll(now);
}

void LineScheduler::Refuse(ClientId client, const Client& owner, std::uint16_t transaction, std::uint8_t unit,
                           std::uint8_t function, std::uint8_t code) {
  if (owner.mode != ModbusMode::kTcp) return;
  const std::array<std::uint8_t, 2> exception{static_cast<std::uint8_t>(function | kExceptionBit), code};
  Deliver(client, owner.mode, transaction, unit, exception);
}

void LineScheduler::LineBytes(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (bytes.empty()) return;
  // Bytes that answer a request show it has left the wire, whatever its
  // computed transmit time said: on a line that takes no time (a
  // pseudo-terminal, a device server) the silence runs from them.
  quiet_since_ = state_ == State::kAwaiting ? now : std::max(quiet_since_, now);
  if (state_ == State::kAwaiting) {
    CountNoise(response_.Append(bytes, now), in_flight_->request.unit);
    Poll(now);
    return;
  }
  if (state_ == State::kIdle && hold_ > Clock::duration::zero()) {
    counters_.guarded += bytes.size();
    return;
  }
  CountNoise(bytes.size(), state_ == State::kTurnaround ? std::optional<std::uint8_t>(kBroadcastUnit) : std::nullopt);
  if (io_.Tracing()) io_.TracedLine(trace::LineNoteKind::kNoise, bytes);
}

void LineScheduler::Poll(TimePoint now) {
  // A request handed in from inside a callback is picked up by the loop
  // already running.
  if (polling_) return;
  polling_ = true;
  for (;;) {
    if (state_ == State::kAwaiting) {
      const ResponseFramer::Status status = response_.Poll(now);
      if (status == ResponseFramer::Status::kFrame) {
        Finish(Outcome::kAnswer, now);
      } else if (status == ResponseFramer::Status::kBadFrame) {
        Finish(Outcome::kBadAnswer, now);
      } else if (status == ResponseFramer::Status::kStale) {
        Count(&TransactionCounters::stale, in_flight_->request.unit, in_flight_->group);
        if (io_.Tracing()) io_.TracedLine(trace::LineNoteKind::kStale, response_.Frame());
        CountNoise(response_.SkipStale(), in_flight_->request.unit);
      } else if (status == ResponseFramer::Status::kWaiting && now >= answer_deadline_) {
        Finish(Outcome::kTimeout, now);
      } else {
        break;
      }
    } else if (state_ == State::kTurnaround) {
      if (now < turnaround_end_) break;
      state_ = State::kIdle;
    } else if (change_) {
      ApplySettings(now);
    } else if (!SendNext(now)) {
      break;
    }
  }
  polling_ = false;
}

void LineScheduler::ChangeSettings(const GatewaySettings& settings, std::function<void()> apply, TimePoint now) {
  change_ = SettingsChange{settings, std::move(apply)};
  Poll(now);
}

void LineScheduler::ApplySettings(TimePoint now) {
  SettingsChange change = std::move(*change_);
  change_.reset();
  settings_ = change.settings;
  frame_silence_ = settings_.timing.FrameSilence();
  response_ = ResponseFramer(AnswerSilence(settings_));
  // The device has just changed: the next request waits a whole silence
  // at the new settings.
  quiet_since_ = std::max(quiet_since_, now);
  if (change.apply) change.apply();
}

void LineScheduler::HoldQuiet(Clock::duration quiet, TimePoint now) {
  quiet_since_ = std::max(quiet_since_, now);
  hold_ = std::max(hold_, quiet);
}

std::map<ClientId, LineScheduler::Client>::iterator LineScheduler::NextClient() {
  if (retrying_) {
    const auto it = clients_.find(*retrying_);
    if (it != clients_.end() && !it->second.queue.empty()) return it;
  }
  // From the one after the last served, round, so that equals take turns.
  auto best = clients_.end();
  const auto consider = [&best, this](auto it) {
    if (!it->second.queue.empty() && (best == clients_.end() || it->second.used < best->second.used)) best = it;
  };
  const auto first = clients_.upper_bound(last_served_);
  for (auto it = first; it != clients_.end(); ++it) consider(it);
  for (auto it = clients_.begin(); it != first; ++it) consider(it);
  return best;
}

void LineScheduler::StartsWaiting(Client& client) { client.used = std::max(client.used, virtual_time_); }

void LineScheduler::Charge(ClientId client, TimePoint sent, TimePoint end) {
  const auto it = clients_.find(client);
  if (it != clients_.end() && end > sent) it->second.used += end - sent;
}

void LineScheduler::Charge(const InFlight& flight, TimePoint now) {
  // Up to the earliest next send: the silence, guard or recovery quiet the
  // transaction left behind is its own.
  if (!flight.client_gone) Charge(flight.client, flight.sent, std::max(now, quiet_since_ + std::max(frame_silence_, hold_)));
}

bool LineScheduler::SendNext(TimePoint now) {
  const auto next = NextClient();
  if (next == clients_.end()) return false;
  if (now < quiet_since_ + std::max(frame_silence_, hold_)) return false;
  hold_ = Clock::duration::zero();
  retrying_.reset();

  const ClientId id = next->first;
  Client& owner = next->second;
  const bool room_again = owner.queue.size() == settings_.client_queue_limit;
  Request request = std::move(owner.queue.front());
  owner.queue.pop_front();
  queued_bytes_ -= Footprint(request);
  last_served_ = id;
  virtual_time_ = owner.used;
  if (const auto it = silent_units_.find(request.unit); it != silent_units_.end() && it->second.quarantined) {
    if (now < it->second.probe_at) {
      // Failed at once, the line left to others.
      if (request.attempts == 0) Count(&TransactionCounters::quarantined, request.unit, owner.group);
      Refuse(id, owner, request.transaction, request.unit, request.pdu[0], kGatewayTargetFailed);
      TraceRefusal(id, owner, request, kGatewayTargetFailed, trace::Outcome::kQuarantined, now);
      if (room_again) io_.ResumeReading(id);
      return true;
    }
    // This one is the probe; the rest wait for what it finds.
    it->second.probe_at = TimePoint::max();
  }
  if (request.attempts > 0) Count(&TransactionCounters::retries, request.unit, owner.group);
  if (request.attempts == 0) request.first_sent = now;
  ++request.attempts;

  scratch_.clear();
  AppendRtuFrame(scratch_, request.unit, request.pdu);
  const TimePoint left_wire = now + settings_.timing.TransmitTime(scratch_.size());
  quiet_since_ = left_wire;
  Count(&TransactionCounters::requests, request.unit, owner.group);
  if (request.unit == kBroadcastUnit) {
    Count(&TransactionCounters::broadcasts, request.unit, owner.group);
    state_ = State::kTurnaround;
    turnaround_end_ = left_wire + settings_.turnaround;
    Charge(id, now, std::max(turnaround_end_, left_wire + frame_silence_));
    Trace(id, owner.mode, owner.group, request, {}, trace::Outcome::kBroadcast, turnaround_end_);
  } else {
    state_ = State::kAwaiting;
    answer_deadline_ = left_wire + settings_.timeout;
    response_.Expect(scratch_);
    in_flight_ = InFlight{id, owner.mode, owner.group, false, std::move(request), now};
  }
  io_.WriteLine(scratch_);
  if (room_again) io_.ResumeReading(id);
  return true;
}

void LineScheduler::Finish(Outcome outcome, TimePoint now) {
  InFlight flight = std::move(*in_flight_);
  in_flight_.reset();
  state_ = State::kIdle;
  const std::uint8_t unit = flight.request.unit;

  if (outcome != Outcome::kAnswer && Retry(flight)) {
    Count(outcome == Outcome::kTimeout ? &TransactionCounters::timeouts : &TransactionCounters::crc_errors, unit,
          flight.group);
    ClearLine(outcome, unit);
    Charge(flight, now);
    return;
  }

  bool answered_by_line = false;
  switch (outcome) {
    case Outcome::kAnswer: {
      Count(&TransactionCounters::responses, unit, flight.group);
      const std::span<const std::uint8_t> frame = response_.Frame();
      if (frame[1] & kExceptionBit) Count(&TransactionCounters::exceptions, unit, flight.group);
      answered_by_line = true;
      const auto pdu = frame.subspan(1, frame.size() - 3);
      if (flight.client_gone) {
        Count(&TransactionCounters::orphaned, unit, flight.group);
        Trace(flight.client, flight.mode, flight.group, flight.request, {}, trace::Outcome::kOrphaned, now);
      } else if (flight.mode == ModbusMode::kRtu && flight.request.sequence != clients_.at(flight.client).newest) {
        Count(&TransactionCounters::superseded, unit, flight.group);
        Trace(flight.client, flight.mode, flight.group, flight.request, {}, trace::Outcome::kSuperseded, now);
      } else {
        Deliver(flight.client, flight.mode, flight.request.transaction, unit, pdu);
        Trace(flight.client, flight.mode, flight.group, flight.request, pdu, trace::Outcome::kAnswered, now);
      }
      HoldQuiet(settings_.guard, quiet_since_);
      Answered(unit);
      break;
    }
    case Outcome::kBadAnswer:
      Count(&TransactionCounters::crc_errors, unit, flight.group);
      HoldQuiet(settings_.guard, quiet_since_);
      // A quarantined unit's probe that came back broken: probed again later.
      if (const auto it = silent_units_.find(unit); it != silent_units_.end() && it->second.quarantined) {
        TimedOut(unit, quiet_since_);
      }
      break;
    case Outcome::kTimeout:
      Count(&TransactionCounters::timeouts, unit, flight.group);
      TimedOut(unit, answer_deadline_);
      break;
  }
  if (!answered_by_line && !flight.client_gone && flight.mode == ModbusMode::kTcp) {
    const std::array<std::uint8_t, 2> exception{static_cast<std::uint8_t>(flight.request.pdu[0] | kExceptionBit),
                                                kGatewayTargetFailed};
    Deliver(flight.client, flight.mode, flight.request.transaction, unit, exception);
    Trace(flight.client, flight.mode, flight.group, flight.request, exception, trace::Outcome::kTimeout, now);
  } else if (!answered_by_line) {
    Trace(flight.client, flight.mode, flight.group, flight.request, {}, trace::Outcome::kTimeout, now);
  }
  ClearLine(outcome, unit);
  Charge(flight, now);
}

void LineScheduler::ClearLine(Outcome outcome, std::uint8_t unit) {
  if (outcome == Outcome::kTimeout) {
    // What is on its way now is that answer, late, or a repeat: it must not
    // meet the next request.
    counters_.guarded += response_.Leftover();
    HoldQuiet(RecoveryQuiet(settings_), answer_deadline_);
  } else {
    CountNoise(response_.Leftover(), unit);
  }
  response_.Reset();
}

bool LineScheduler::Retry(InFlight& flight) {
  if (flight.client_gone || !IsRead(flight.request.pdu) || flight.request.attempts > settings_.retries) return false;
  const auto it = clients_.find(flight.client);
  if (it == clients_.end()) return false;
  Client& owner = it->second;
  // An RTU client that asked again wants no answer to this one.
  if (owner.mode == ModbusMode::kRtu && flight.request.sequence != owner.newest) return false;
  queued_bytes_ += Footprint(flight.request);
  owner.queue.push_front(std::move(flight.request));
  retrying_ = flight.client;
  return true;
}

void LineScheduler::Answered(std::uint8_t unit) {
  const auto it = silent_units_.find(unit);
  if (it == silent_units_.end()) return;
  const bool was_quarantined = it->second.quarantined;
  silent_units_.erase(it);
  if (was_quarantined) io_.Quarantine(unit, false);
}

bool LineScheduler::InQuarantine(std::uint8_t unit) const {
  const auto it = silent_units_.find(unit);
  return it != silent_units_.end() && it->second.quarantined;
}

void LineScheduler::TimedOut(std::uint8_t unit, TimePoint now) {
  if (settings_.quarantine == 0) return;
  constexpr Clock::duration kFirstProbe = std::chrono::seconds(10), kLongestProbe = std::chrono::seconds(60);
  Silence& silence = silent_units_[unit];
  if (silence.quarantined) {
    silence.period = std::min(2 * silence.period, kLongestProbe);
    silence.probe_at = now + silence.period;
    return;
  }
  if (++silence.timeouts < settings_.quarantine) return;
  silence.quarantined = true;
  silence.period = kFirstProbe;
  silence.probe_at = now + kFirstProbe;
  io_.Quarantine(unit, true);
}

void LineScheduler::Count(std::uint64_t TransactionCounters::*counter, std::uint8_t unit, std::uint32_t group) {
  ++(counters_.line.*counter);
  ++(counters_.units[unit].*counter);
  ++(counters_.groups[group].*counter);
}

void LineScheduler::Deliver(ClientId client, ModbusMode mode, std::uint16_t transaction, std::uint8_t unit,
                            std::span<const std::uint8_t> pdu) {
  io_.Answer(client, mode, ClientAnswer{transaction, unit, pdu});
}

void LineScheduler::CountNoise(std::size_t bytes, std::optional<std::uint8_t> unit) {
  counters_.line.noise += bytes;
  if (unit) counters_.units[*unit].noise += bytes;
}

std::optional<TimePoint> LineScheduler::NextDeadline() const {
  switch (state_) {
    case State::kAwaiting:
      // Once an answer has begun, only its end or the line's silence ends it.
      if (const auto end = response_.Deadline()) return end;
      return answer_deadline_;
    case State::kTurnaround:
      return turnaround_end_;
    case State::kIdle:
      break;
  }
  const bool waiting = std::any_of(clients_.begin(), clients_.end(),
                                   [](const auto& entry) { return !entry.second.queue.empty(); });
  if (!waiting) return std::nullopt;
  return quiet_since_ + std::max(frame_silence_, hold_);
}

void LineScheduler::Trace(ClientId client, ModbusMode mode, std::uint32_t group, const Request& request,
                          std::span<const std::uint8_t> answer, trace::Outcome outcome, TimePoint end) {
  if (!io_.Tracing()) return;
  TracedTransaction record{mode, group, request.transaction, request.unit, request.pdu, answer, request.received,
                           {}, {}, 0, outcome};
  if (request.attempts > 0) {
    record.queued = request.first_sent - request.received;
    record.line = end - request.first_sent;
    record.retries = request.attempts - 1;
  } else {
    record.queued = end - request.received;
  }
  io_.Traced(client, record);
}

void LineScheduler::TraceRefusal(ClientId client, const Client& owner, const Request& request, std::uint8_t code,
                                 trace::Outcome outcome, TimePoint now) {
  if (!io_.Tracing()) return;
  const std::array<std::uint8_t, 2> exception{static_cast<std::uint8_t>(request.pdu[0] | kExceptionBit), code};
  Trace(client, owner.mode, owner.group, request,
        owner.mode == ModbusMode::kTcp ? std::span<const std::uint8_t>(exception) : std::span<const std::uint8_t>(),
        outcome, now);
}

std::size_t LineScheduler::Footprint(const Request& request) {
  return sizeof(Request) + request.pdu.capacity();
}

}  // namespace ostrel::modbus
