#include "modbus/response_framer.h"

#include "modbus/adu.h"
#include "modbus/answer_match.h"
#include "modbus/crc16.h"

#include <algorithm>

namespace ostrel::modbus {

void ResponseFramer::Expect(std::span<const std::uint8_t> request) {
  Reset();
  address_ = request.size() > 0 ? request[0] : 0;
  function_ = request.size() > 1 ? request[1] : 0;
  request_length_ = request.size();
  // Address and CRC around the PDU.
  if (request.size() >= 4) {
    request_.assign(request.begin() + 1, request.end() - 2);
  } else {
    request_.clear();
  }
}

std::size_t ResponseFramer::SkipStale() {
  if (status_ != Status::kStale) return 0;
  window_.Consume(frame_.size());
  frame_ = {};
  status_ = Status::kWaiting;
  return SkipNoise();
}

void ResponseFramer::Reset() {
  window_.Clear();
  frame_ = {};
  status_ = Status::kWaiting;
}

std::size_t ResponseFramer::Append(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (status_ == Status::kFrame || status_ == Status::kBadFrame) return bytes.size();
  // The stale frame's bytes stay at the front until SkipStale.
  if (status_ == Status::kStale) {
    window_.Append(bytes);
    last_byte_ = now;
    return 0;
  }
  if (bytes.empty()) return 0;
  window_.Append(bytes);
  last_byte_ = now;
  return SkipNoise();
}

std::size_t ResponseFramer::SkipNoise() {
  std::size_t noise = 0;
  while (!window_.Empty()) {
    const bool address_differs = window_[0] != address_;
    const bool function_differs = window_.Size() >= 2 && window_[1] != function_ &&
                                  window_[1] != (function_ | kExceptionBit);
    if (!address_differs && !function_differs) break;
    window_.Consume(1);
    ++noise;
  }
  return noise;
}

std::optional<std::size_t> ResponseFramer::StatedLength() const {
  const std::size_t n = window_.Size();
  if (n < 2) return 0;
  if (window_[1] & kExceptionBit) return 5;
  switch (function_) {
    case 1: case 2: case 3: case 4: case 12: case 17: case 20: case 21: case 23:
      return n < 3 ? 0 : 5 + window_[2];
    case 5: case 6: case 11: case 15: case 16:
      return 8;
    case 7:
      return 5;
    case 8:
      return request_length_;
    case 22:
      return 10;
    case 24:
      return n < 4 ? 0 : 6 + (window_[2] << 8 | window_[3]);
    case 43:
      return request_.size() >= 2 && request_[1] == 14 ? DeviceIdentificationLength() : std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<std::size_t> ResponseFramer::DeviceIdentificationLength() const {
  // Address, function, MEI type, code, conformity, more follows, next
  // object, the number of objects; then each object as id, length, value.
  constexpr std::size_t kObjectsAt = 8;
  const std::size_t n = window_.Size();
  if (n < kObjectsAt) return 0;
  if (window_[2] != 14) return kMaxRtuFrame + 1;
  std::size_t at = kObjectsAt;
  for (std::size_t object = 0; object < window_[7]; ++object) {
    if (at + 2 > n) return at + 2 > kMaxRtuFrame ? kMaxRtuFrame + 1 : 0;
    at += 2 + window_[at + 1];
    if (at > kMaxRtuFrame) return kMaxRtuFrame + 1;
  }
  return at + 2;
}

ResponseFramer::Status ResponseFramer::Poll(TimePoint now) {
  if (status_ == Status::kFrame || status_ == Status::kBadFrame || status_ == Status::kStale) return status_;
  if (window_.Empty()) return status_ = Status::kWaiting;
  const std::span<const std::uint8_t> held = window_.View();
  const bool silent = now - last_byte_ >= silence_;
  const std::optional<std::size_t> length = StatedLength();
  if (!length) {
    if (!silent && held.size() < kMaxRtuFrame) return status_ = Status::kReceiving;
    frame_ = held.first(std::min(held.size(), kMaxRtuFrame));
    // Address, function code and CRC at least.
    return status_ = frame_.size() >= 4 && CrcHolds(frame_) ? Judged() : Status::kBadFrame;
  }
  if (*length > kMaxRtuFrame) {
    frame_ = held;
    return status_ = Status::kBadFrame;
  }
  if (*length > 0 && held.size() >= *length) {
    frame_ = held.first(*length);
    return status_ = CrcHolds(frame_) ? Judged() : Status::kBadFrame;
  }
  if (!silent) return status_ = Status::kReceiving;
  frame_ = held;
  return status_ = Status::kBadFrame;
}

ResponseFramer::Status ResponseFramer::Judged() const {
  return AnswerMatches(request_, frame_.subspan(1, frame_.size() - 3)) ? Status::kFrame : Status::kStale;
}

std::optional<TimePoint> ResponseFramer::Deadline() const {
  if (status_ != Status::kWaiting && status_ != Status::kReceiving) return std::nullopt;
  if (window_.Empty()) return std::nullopt;
  return last_byte_ + silence_;
}

}  // namespace ostrel::modbus
