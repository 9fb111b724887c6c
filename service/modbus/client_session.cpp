#include "modbus/client_session.h"

#include "modbus/adu.h"

#include <array>

namespace ostrel::modbus {

CloseReason CloseReasonOf(RequestStream::Status status) {
  if (status == RequestStream::Status::kBadProtocol) return CloseReason::kBadProtocol;
  if (status == RequestStream::Status::kBadLength) return CloseReason::kBadLength;
  return CloseReason::kGarbage;
}

void AppendRefusal(std::vector<std::uint8_t>& out, const RequestStream& stream, std::uint8_t code) {
  const std::array<std::uint8_t, 2> refusal{static_cast<std::uint8_t>(stream.Pdu()[0] | kExceptionBit), code};
  out.clear();
  AppendTcpFrame(out, stream.Transaction(), stream.Unit(), refusal);
}

ClientSession::ClientSession(LineScheduler& line, ModbusMode mode, ClientLink& link, std::uint32_t group)
    : line_(line), mode_(mode), link_(link), group_(group), id_(line.Attach(mode, group)), stream_(mode) {}

ClientSession::~ClientSession() { line_.Detach(id_); }

void ClientSession::Received(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (closed_) return;
  stream_.Append(bytes, now);
  Drain(now);
}

void ClientSession::Resume(TimePoint now) {
  if (closed_ || !paused_) return;
  stream_.RestartDeadline(now);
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
  if (closed_ || paused_) return std::nullopt;
  return stream_.Deadline();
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
    const RequestStream::Status status = stream_.Next(now);
    const RequestStream::Unframed unframed = stream_.TakeUnframed();
    line_.CountUnframed(unframed.runs, unframed.bytes);
    if (status == RequestStream::Status::kNeedMore) return true;
    if (status != RequestStream::Status::kRequest) {
      closed_ = true;
      link_.Close(CloseReasonOf(status));
      return true;
    }
    if (link_.MayForward(stream_.Transaction(), stream_.Unit(), stream_.Pdu(), group_)) {
      line_.Submit(id_, stream_.Transaction(), stream_.Unit(), stream_.Pdu(), now);
    } else if (mode_ == ModbusMode::kTcp) {
      AppendRefusal(out_, stream_, kIllegalFunction);
      link_.Send(out_);
    }
  }
  if (!paused_) {
    paused_ = true;
    link_.PauseReading();
  }
  return false;
}

}  // namespace ostrel::modbus
