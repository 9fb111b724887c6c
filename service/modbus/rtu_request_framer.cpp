#include "modbus/rtu_request_framer.h"

#include "modbus/adu.h"
#include "modbus/crc16.h"

#include <algorithm>
#include <utility>

namespace ostrel::modbus {

void RtuRequestFramer::Append(std::span<const std::uint8_t> bytes, TimePoint now) {
  window_.Consume(std::exchange(pending_consume_, 0));
  frame_ = {};
  if (bytes.empty()) return;
  window_.Append(bytes);
  last_byte_ = now;
}

std::optional<TimePoint> RtuRequestFramer::Deadline() const {
  if (window_.Size() <= pending_consume_) return std::nullopt;
  return last_byte_ + limits_.inter_byte_deadline;
}

RtuRequestFramer::Status RtuRequestFramer::Next(TimePoint now) {
  window_.Consume(std::exchange(pending_consume_, 0));
  frame_ = {};
  while (!window_.Empty()) {
    std::size_t length = 0;
    const Cut cut = Measure(window_.View(), length);
    switch (cut) {
      case Cut::whole:
        frame_ = window_.View().first(length);
        pending_consume_ = length;
        discard_run_ = 0;
        return Status::frame;
      case Cut::bad:
        Discard();
        break;
      case Cut::partial:
      case Cut::searching:
        // Inside garbage the start held is likely garbage too, and a start
        // that only a CRC can end is a guess: a whole request further on is
        // worth more than waiting on either.
        if (discard_run_ > 0 || cut == Cut::searching) {
          if (const std::size_t ahead = WholeRequestAhead(); ahead > 0) {
            for (std::size_t i = 0; i < ahead; ++i) Discard();
            break;
          }
        }
        if (now - last_byte_ < limits_.inter_byte_deadline) return Status::need_more;
        Discard();
        break;
    }
    if (discard_run_ > limits_.garbage_bound) return Status::garbage;
  }
  return Status::need_more;
}

void RtuRequestFramer::Discard() {
  if (discard_run_ == 0) ++unframed_;
  ++discard_run_;
  ++discarded_bytes_;
  window_.Consume(1);
}

std::size_t RtuRequestFramer::WholeRequestAhead() const {
  // A partial request is shorter than the longest frame, so this looks at
  // fewer than kMaxRtuFrame starts, each of a stated length: a CRC search
  // from every start would cost a hostile client's every byte a quarter
  // million steps.
  const std::span<const std::uint8_t> bytes = window_.View();
  for (std::size_t start = 1; start + 4 <= bytes.size(); ++start) {
    std::size_t length = 0;
    if (Measure(bytes.subspan(start), length, false) == Cut::whole) return start;
  }
  return 0;
}

RtuRequestFramer::Cut RtuRequestFramer::Measure(std::span<const std::uint8_t> bytes, std::size_t& length,
                                                bool by_crc) {
  const std::size_t n = bytes.size();

  const auto fixed = [&](std::size_t total) {
    length = total;
    if (total > kMaxRtuFrame) return Cut::bad;
    if (n < total) return Cut::partial;
    return CrcHolds(bytes.first(total)) ? Cut::whole : Cut::bad;
  };
  // A count of data bytes at byte `at`, and `base` bytes besides them.
  const auto counted = [&](std::size_t at, std::size_t base) {
    if (n <= at) return Cut::partial;
    return fixed(base + bytes[at]);
  };
  // The shortest prefix of at least `shortest` bytes whose CRC holds.
  const auto shortest_valid = [&](std::size_t shortest) {
    if (n < shortest || !by_crc) return Cut::searching;
    std::uint16_t crc = kCrcStart;
    for (std::size_t i = 0; i + 2 < shortest; ++i) crc = Crc16Step(crc, bytes[i]);
    const std::size_t longest = std::min(n, kMaxRtuFrame);
    for (std::size_t total = shortest; total <= longest; ++total) {
      if (CrcMatches(crc, bytes[total - 2], bytes[total - 1])) {
        length = total;
        return Cut::whole;
      }
      crc = Crc16Step(crc, bytes[total - 2]);
    }
    return n >= kMaxRtuFrame ? Cut::bad : Cut::searching;
  };

  if (n < 2) return Cut::partial;
  switch (bytes[1]) {
    case 1: case 2: case 3: case 4: case 5: case 6:
      return fixed(8);
    case 7: case 11: case 12: case 17:
      return fixed(4);
    case 8:
      // Diagnostics: sub-function 0 echoes data of any length.
      if (n < 4) return Cut::partial;
      return bytes[2] == 0 && bytes[3] == 0 ? shortest_valid(6) : fixed(8);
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
      if (n < 3) return Cut::partial;
      return bytes[2] == 14 ? fixed(7) : shortest_valid(4);
    default:
      return shortest_valid(4);
  }
}

}  // namespace ostrel::modbus
