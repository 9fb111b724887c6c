#include "modbus/client_session.h"

#include "modbus/adu.h"

#include <array>

namespace ostrel::modbus {

ClientSession::ClientSession(LineScheduler& line, ModbusMode mode, ClientLink& link, std::uint32_t group)
    : line_(line), mode_(mode), link_(link), id_(line.Attach(mode, group)) {}

ClientSession::~ClientSession() { line_.Detach(id_); }

void ClientSession::Received(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (closed_) return;
  if (mode_ == ModbusMode::kRtu) {
    rtu_.Append(bytes, now);
  } else {
    tcp_.Append(bytes);
  }
  Drain(now);
}

void ClientSession::Resume(TimePoint now) {
  if (closed_ || !paused_) return;
  // The bytes held waited for the line, not for the client.
  rtu_.RestartDeadline(now);
  // Requests held since the pause go first; the socket is read again only
  // once they all found room.
  if (!Drain(now) || closed_) return;
  paused_ = false;
  link_.ResumeReading();
}

void ClientSession::Poll(TimePoint now) {
  if (!closed_ && !paused_) Drain(now);
}

std::optional<TimePoint> ClientSession::Deadline() const {
  if (closed_ || paused_ || mode_ != ModbusMode::kRtu) return std::nullopt;
  return rtu_.Deadline();
}

void ClientSession::Answer(const ClientAnswer& answer) {
  if (closed_) return;
  link_.Answering(answer);
  out_.clear();
  if (mode_ == ModbusMode::kRtu) {
    AppendRtuFrame(out_, answer.unit, answer.pdu);
  } else {
    AppendTcpFrame(out_, answer.transaction, answer.unit, answer.pdu);
  }
  link_.Send(out_);
}

bool ClientSession::Drain(TimePoint now) {
  while (line_.Accepts(id_)) {
    if (mode_ == ModbusMode::kRtu) {
      const RtuRequestFramer::Status status = rtu_.Next(now);
      CountUnframed();
      if (status == RtuRequestFramer::Status::kNeedMore) return true;
      if (status == RtuRequestFramer::Status::kGarbage) {
        closed_ = true;
        link_.Close(CloseReason::kGarbage);
        return true;
      }
      const std::span<const std::uint8_t> frame = rtu_.Frame();
      const std::span<const std::uint8_t> pdu = frame.subspan(1, frame.size() - 3);
      if (link_.MayForward(0, frame[0], pdu)) line_.Submit(id_, 0, frame[0], pdu, now);
    } else {
      const MbapFramer::Status status = tcp_.Next();
      if (status == MbapFramer::Status::kNeedMore) return true;
      if (status != MbapFramer::Status::kFrame) {
        // What the client sent from the bad header on frames nothing.
        line_.CountUnframed(1, tcp_.Buffered());
        closed_ = true;
        link_.Close(status == MbapFramer::Status::kBadProtocol ? CloseReason::kBadProtocol : CloseReason::kBadLength);
        return true;
      }
      if (link_.MayForward(tcp_.Transaction(), tcp_.Unit(), tcp_.Pdu())) {
        line_.Submit(id_, tcp_.Transaction(), tcp_.Unit(), tcp_.Pdu(), now);
      } else {
        const std::array<std::uint8_t, 2> refusal{static_cast<std::uint8_t>(tcp_.Pdu()[0] | kExceptionBit),
                                                  kIllegalFunction};
        out_.clear();
        AppendTcpFrame(out_, tcp_.Transaction(), tcp_.Unit(), refusal);
        link_.Send(out_);
      }
    }
  }
  if (!paused_) {
    paused_ = true;
    link_.PauseReading();
  }
  return false;
}

void ClientSession::CountUnframed() {
  const std::uint64_t unframed = rtu_.Unframed();
  const std::uint64_t discarded = rtu_.DiscardedBytes();
  line_.CountUnframed(unframed - unframed_reported_, discarded - discarded_reported_);
  unframed_reported_ = unframed;
  discarded_reported_ = discarded;
}

}  // namespace ostrel::modbus
