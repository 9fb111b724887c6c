/*
 * Moves requests from one master to several lines and their answers back. Received appends bytes
 * to the stream, and Drain frames them one by one and passes each to Route or Broadcast, which
 * forward it on a leg, the session's membership of a line. Answer looks up the request in that
 * leg's asked list to restore the master's unit id. When a leg's line is full, Drain pauses
 * reading until Resume finds room on all of them. Once closed_ is set, the session takes no bytes
 * and sends no answers.
 */
#include "modbus/routed_session.h"

#include "modbus/adu.h"
#include "modbus/functions.h"

#include <algorithm>

namespace ostrel::modbus {

RoutedSession::RoutedSession(ModbusMode mode, ClientLink& link, PortRoutes& routes)
    : mode_(mode), link_(link), routes_(routes), stream_(mode) {
  // Joined at once, each line times the partial request held.
  for (const PortRoutes::Line& route : routes_.lines) {
    if (route.line != nullptr) LegFor(route);
  }
}

RoutedSession::~RoutedSession() {
  for (const Leg& leg : legs_) leg.line->Leave(leg.id);
}

RoutedSession::Leg& RoutedSession::LegFor(const PortRoutes::Line& route) {
  // One line may serve two entries, each needing its own leg, and an entry may get another line,
  // so both must match.
  const auto it = std::find_if(legs_.begin(), legs_.end(), [&route](const Leg& leg) {
    return leg.group == route.group && leg.line == route.line;
  });
  if (it != legs_.end()) return *it;
  return legs_.emplace_back(Leg{route.group, route.line, route.line->Join(*this, mode_, route.group), {}});
}

void RoutedSession::Leave(GatewayLine& line) {
  const auto gone = std::remove_if(legs_.begin(), legs_.end(), [&line](const Leg& leg) { return leg.line == &line; });
  for (auto it = gone; it != legs_.end(); ++it) line.Leave(it->id);
  legs_.erase(gone, legs_.end());
  // It may have waited for room on that line.
  Resume(Clock::now());
}

void RoutedSession::DropReplacedLegs() {
  std::erase_if(legs_, [this](const Leg& leg) {
    const bool routed = std::any_of(routes_.lines.begin(), routes_.lines.end(), [&leg](const PortRoutes::Line& r) {
      return r.group == leg.group && r.line == leg.line;
    });
    // A leg still owed an answer stays, or Answer could not find the request it belongs to.
    if (routed || !leg.asked.empty()) return false;
    leg.line->Leave(leg.id);
    return true;
  });
}

void RoutedSession::Received(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (closed_) return;
  DropReplacedLegs();
  stream_.Append(bytes, now);
  Drain(now);
  if (Deadline() && !legs_.empty()) legs_.front().line->Wake();
}

void RoutedSession::Resume(TimePoint now) {
  if (closed_ || !paused_) return;
  // Before Drain, or Next could drop a partial request whose time ran out during the pause.
  stream_.RestartDeadline(now);
  // Drain also returns true when it closed the link, hence the second look at closed_.
  if (!Drain(now) || closed_) return;
  paused_ = false;
  link_.ResumeReading();
}

std::optional<TimePoint> RoutedSession::Deadline() const {
  if (closed_ || paused_) return std::nullopt;
  return stream_.Deadline();
}

void RoutedSession::Poll(TimePoint now) {
  if (!closed_ && !paused_) Drain(now);
}

bool RoutedSession::Accepting() const {
  // The next request's line is unknown until it is framed, and a framed request can't be put back,
  // so one full line holds up all. With no legs this is true, and requests are still framed.
  return std::all_of(legs_.begin(), legs_.end(), [](const Leg& leg) { return leg.line->Accepts(leg.id); });
}

bool RoutedSession::Drain(TimePoint now) {
  while (Accepting()) {
    const RequestStream::Status status = stream_.Next(now);
    const RequestStream::Unframed unframed = stream_.TakeUnframed();
    routes_.unframed += unframed.runs;
    routes_.discarded += unframed.bytes;
    if (status == RequestStream::Status::kNeedMore) return true;
    if (status != RequestStream::Status::kRequest) {
      closed_ = true;
      link_.Close(CloseReasonOf(status));
      return true;
    }
    // An RTU master that asks again has given up on what it asked before,
    // on whichever line.
    if (mode_ == ModbusMode::kRtu) {
      for (Leg& leg : legs_) leg.asked.clear();
    }
    if (stream_.Unit() == kBroadcastUnit) {
      Broadcast(now);
    } else {
      Route(now);
    }
  }
  if (!paused_) {
    paused_ = true;
    link_.PauseReading();
  }
  return false;
}

void RoutedSession::Route(TimePoint now) {
  const std::uint8_t unit = stream_.Unit();
  const std::optional<UnitRoutes::Route> found = routes_.units.Find(unit);
  if (!found || routes_.lines[found->entry].line == nullptr) {
    ++routes_.unclaimed;
    Refuse(kGatewayPathUnavailable);
    return;
  }
  const PortRoutes::Line& route = routes_.lines[found->entry];
  if (!link_.MayForward(stream_.Transaction(), unit, stream_.Pdu(), route.group)) {
    Refuse(kIllegalFunction);
    return;
  }
  Leg& leg = LegFor(route);
  // Noted before Forward, so an answer given during that call would be found. If unit 21 is 1 on
  // the line, transaction 7 is kept as 7, 1, 21 and its answer from unit 1 goes back as 21.
  leg.asked.push_back(Asked{stream_.Transaction(), found->line_unit, unit});
  leg.line->Forward(leg.id, stream_.Transaction(), found->line_unit, stream_.Pdu(), now);
}

void RoutedSession::Broadcast(TimePoint now) {
  bool taken = false;
  bool forwarded = false;
  if (IsWriteOnlyFunction(stream_.Pdu()[0])) {
    for (const PortRoutes::Line& route : routes_.lines) {
      if (!route.broadcast || route.line == nullptr) continue;
      // Set before the write rules are asked: a line that would take the broadcast but may not get
      // it leads to an illegal function refusal, not to an unavailable path.
      taken = true;
      // Each entry's write rules hold for its own line.
      if (!link_.MayForward(stream_.Transaction(), kBroadcastUnit, stream_.Pdu(), route.group)) continue;
      // No slave answers a broadcast: nothing is waited for.
      const Leg& leg = LegFor(route);
      leg.line->Forward(leg.id, stream_.Transaction(), kBroadcastUnit, stream_.Pdu(), now);
      forwarded = true;
    }
  }
  if (!taken) {
    ++routes_.unclaimed;
    Refuse(kGatewayPathUnavailable);
  } else if (!forwarded) {
    Refuse(kIllegalFunction);
  }
}

void RoutedSession::Refuse(std::uint8_t code) {
  if (mode_ != ModbusMode::kTcp) return;
  AppendRefusal(out_, stream_, code);
  link_.Send(out_);
}

void RoutedSession::Answer(const GatewayLine& line, ClientId id, const ClientAnswer& answer) {
  if (closed_) return;
  // Each line hands out its own ids, so an id alone does not name a leg.
  const auto leg = std::find_if(legs_.begin(), legs_.end(),
                                [&](const Leg& l) { return l.line == &line && l.id == id; });
  if (leg == legs_.end()) return;
  const auto asked = std::find_if(leg->asked.begin(), leg->asked.end(), [&answer](const Asked& a) {
    return a.transaction == answer.transaction && a.line_unit == answer.unit;
  });
  // An RTU master's answer to what it no longer waits for.
  if (asked == leg->asked.end()) return;
  // Built first, as the erase ends the life of asked.
  const ClientAnswer restored{answer.transaction, asked->unit, answer.pdu};
  leg->asked.erase(asked);
  link_.Answering(restored);
  out_.clear();
  if (mode_ == ModbusMode::kRtu) {
    AppendRtuFrame(out_, restored.unit, restored.pdu);
  } else {
    AppendTcpFrame(out_, restored.transaction, restored.unit, restored.pdu);
  }
  link_.Send(out_);
}

}  // namespace ostrel::modbus
