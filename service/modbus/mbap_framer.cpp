#include "modbus/mbap_framer.h"

#include "modbus/adu.h"

#include <utility>

namespace ostrel::modbus {

void MbapFramer::Append(std::span<const std::uint8_t> bytes) {
  window_.Consume(std::exchange(pending_consume_, 0));
  pdu_ = {};
  window_.Append(bytes);
}

MbapFramer::Status MbapFramer::Next() {
  window_.Consume(std::exchange(pending_consume_, 0));
  pdu_ = {};
  if (window_.Size() < kMbapHeader) return Status::kNeedMore;
  const auto word = [this](std::size_t at) {
    return static_cast<std::uint16_t>(window_[at] << 8 | window_[at + 1]);
  };
  if (word(2) != 0) return Status::kBadProtocol;
  const std::uint16_t length = word(4);
  // The length counts the unit id and the PDU, which holds a function code
  // at least and at most kMaxPdu bytes.
  if (length < 2 || length > kMaxPdu + 1) return Status::kBadLength;
  const std::size_t total = kMbapHeader - 1 + length;
  if (window_.Size() < total) return Status::kNeedMore;
  transaction_ = word(0);
  unit_ = window_[6];
  pdu_ = window_.View().subspan(kMbapHeader, total - kMbapHeader);
  pending_consume_ = total;
  return Status::kFrame;
}

}  // namespace ostrel::modbus
