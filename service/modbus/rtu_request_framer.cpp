#include "modbus/rtu_request_framer.h"

#include "modbus/adu.h"
#include "modbus/crc16.h"

#include <algorithm>
#include <utility>

namespace ostrel::modbus {

void RtuRequestFramer::Append(std::span<const std::uint8_t> bytes, TimePoint now) {
  Consume(std::exchange(pending_consume_, 0));
  frame_ = {};
  if (bytes.empty()) return;
  read_starts_.push_back(appended_);
  appended_ += bytes.size();
  window_.Append(bytes);
  last_byte_ = now;
}

std::optional<TimePoint> RtuRequestFramer::Deadline() const {
  if (window_.Size() <= pending_consume_) return std::nullopt;
  return last_byte_ + limits_.inter_byte_deadline;
}

RtuRequestFramer::Status RtuRequestFramer::Next(TimePoint now) {
  Consume(std::exchange(pending_consume_, 0));
  frame_ = {};
  while (!window_.Empty()) {
    std::size_t length = 0;
    const Cut cut = Measure(0, length);
    if (cut == Cut::kWhole) {
      frame_ = window_.View().first(length);
      pending_consume_ = length;
      discard_run_ = 0;
      noise_score_ -= std::min(noise_score_, length);
      return Status::kFrame;
    }
    if (cut == Cut::kBad) {
      Discard();
    } else if (const std::size_t ahead = discard_run_ > 0 ? WholeRequestAhead() : 0; ahead > 0) {
      // Inside noise the partial start held is likely noise too: a whole
      // request further on is worth more than waiting on it.
      for (std::size_t i = 0; i < ahead; ++i) Discard();
    } else if (now - last_byte_ < limits_.inter_byte_deadline) {
      return Status::kNeedMore;
    } else {
      Discard();
    }
    if (noise_score_ > limits_.garbage_bound) return Status::kGarbage;
  }
  return Status::kNeedMore;
}

void RtuRequestFramer::Consume(std::size_t count) {
  if (count == 0) return;
  window_.Consume(count);
  front_ += count;
  while (!read_starts_.empty() && read_starts_.front() < front_) read_starts_.pop_front();
}

void RtuRequestFramer::Discard() {
  if (discard_run_ == 0) ++unframed_;
  ++discard_run_;
  ++discarded_bytes_;
  ++noise_score_;
  Consume(1);
}

std::size_t RtuRequestFramer::WholeRequestAhead() {
  // The start held is a partial request, shorter than the longest frame, so
  // this looks at fewer than kMaxRtuFrame starts; a candidate judged on an
  // earlier look is not judged again.
  const std::size_t n = window_.Size();
  for (std::size_t start = 1; start + 4 <= n; ++start) {
    std::size_t length = 0;
    if (Measure(start, length) == Cut::kWhole) return start;
  }
  judged_until_ = front_ + n;
  return 0;
}

RtuRequestFramer::Cut RtuRequestFramer::Measure(std::size_t start, std::size_t& length) {
  const std::span<const std::uint8_t> bytes = window_.View().subspan(start);
  const std::size_t n = bytes.size();

  const auto judge = [&](std::size_t total) {
    length = total;
    if (start > 0 && front_ + start + total <= judged_until_) return Cut::kBad;
    crc_bytes_ += total;
    return CrcHolds(bytes.first(total)) ? Cut::kWhole : Cut::kBad;
  };
  const auto fixed = [&](std::size_t total) {
    if (total > kMaxRtuFrame) return Cut::kBad;
    if (n < total) {
      length = total;
      return Cut::kPartial;
    }
    return judge(total);
  };
  // A count of data bytes at byte `at`, and `base` bytes besides them.
  const auto counted = [&](std::size_t at, std::size_t base) {
    if (n <= at) return Cut::kPartial;
    return fixed(base + bytes[at]);
  };
  // No stated length: the whole of one read, or nothing.
  const auto unstated = [&] {
    const std::uint64_t at = front_ + start;
    const auto read = std::find(read_starts_.begin(), read_starts_.end(), at);
    if (read == read_starts_.end()) return Cut::kBad;
    const std::uint64_t end = std::next(read) != read_starts_.end() ? *std::next(read) : appended_;
    const std::size_t total = static_cast<std::size_t>(end - at);
    if (total < 4 || total > kMaxRtuFrame) return Cut::kBad;
    return judge(total);
  };

  if (n < 2) return Cut::kPartial;
  switch (bytes[1]) {
    case 1: case 2: case 3: case 4: case 5: case 6:
      return fixed(8);
    case 7: case 11: case 12: case 17:
      return fixed(4);
    case 8:
      // Diagnostics: sub-function 0 echoes data of any length.
      if (n < 4) return Cut::kPartial;
      return bytes[2] == 0 && bytes[3] == 0 ? unstated() : fixed(8);
    case 15: case 16:
      return counted(6, 9);
    case 20: case 21:
      return counted(2, 5);
    case 22:
      return fixed(10);
    case 23:
      return counted(10, 13);
    case 24:
      return fixed(6);
    case 43:
      // Read device identification; other encapsulated types state no length.
      if (n < 3) return Cut::kPartial;
      return bytes[2] == 14 ? fixed(7) : unstated();
    default:
      return unstated();
  }
}

}  // namespace ostrel::modbus
