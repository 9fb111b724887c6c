/*
 * Turns a client's bytes into requests in either mode by passing each call to the framer for that
 * mode. Append() feeds bytes in, and each Next() then yields at most one request. The PDU is a
 * view into the framer's bytes, so use it before the next Append() or Next().
 */
#include "modbus/request_stream.h"

#include <utility>

namespace ostrel::modbus {

void RequestStream::Append(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (mode_ == ModbusMode::kRtu) {
    rtu_.Append(bytes, now);
  } else {
    tcp_.Append(bytes);
  }
}

RequestStream::Status RequestStream::Next(TimePoint now) {
  if (mode_ == ModbusMode::kRtu) {
    const RtuRequestFramer::Status status = rtu_.Next(now);
    if (status == RtuRequestFramer::Status::kNeedMore) return Status::kNeedMore;
    if (status == RtuRequestFramer::Status::kGarbage) return Status::kGarbage;
    const std::span<const std::uint8_t> frame = rtu_.Frame();
    transaction_ = 0;
    unit_ = frame[0];
    // Drops the unit id in front and the two CRC bytes behind: an 8-byte frame leaves a 5-byte
    // PDU.
    pdu_ = frame.subspan(1, frame.size() - 3);
    return Status::kRequest;
  }
  const MbapFramer::Status status = tcp_.Next();
  if (status == MbapFramer::Status::kNeedMore) return Status::kNeedMore;
  if (status != MbapFramer::Status::kFrame) {
    // What the client sent from the bad header on frames nothing.
    broken_ = {1, tcp_.Buffered()};
    // The bad header stays buffered, so another Next() would fail alike and set broken_ again.
    return status == MbapFramer::Status::kBadProtocol ? Status::kBadProtocol : Status::kBadLength;
  }
  transaction_ = tcp_.Transaction();
  unit_ = tcp_.Unit();
  pdu_ = tcp_.Pdu();
  return Status::kRequest;
}

std::optional<TimePoint> RequestStream::Deadline() const {
  // A TCP request ends by its length field, not by silence.
  if (mode_ != ModbusMode::kRtu) return std::nullopt;
  return rtu_.Deadline();
}

RequestStream::Unframed RequestStream::TakeUnframed() {
  if (mode_ == ModbusMode::kTcp) return std::exchange(broken_, {});
  const std::uint64_t unframed = rtu_.Unframed();
  const std::uint64_t discarded = rtu_.DiscardedBytes();
  // The framer keeps running totals: 5 now with 3 already reported gives 2.
  const Unframed taken{unframed - unframed_reported_, discarded - discarded_reported_};
  unframed_reported_ = unframed;
  discarded_reported_ = discarded;
  return taken;
}

}  // namespace ostrel::modbus
