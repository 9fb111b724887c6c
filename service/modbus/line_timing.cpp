#include "modbus/line_timing.h"

#include <chrono>

namespace ostrel::modbus {

using std::chrono::nanoseconds;

Clock::duration LineTiming::CharTime() const { return TransmitTime(1); }

Clock::duration LineTiming::TransmitTime(std::size_t bytes) const {
  const auto bits = static_cast<long long>(bytes) * bits_per_char;
  // Rounded up: a frame is on the wire until its last bit has left.
  return std::chrono::duration_cast<Clock::duration>(nanoseconds((bits * 1'000'000'000LL + baud - 1) / baud));
}

Clock::duration LineTiming::FrameSilence() const {
  if (baud > 19200) return std::chrono::microseconds(1750);
  const auto bits = 35LL * bits_per_char;  // 3.5 characters, in tenths
  return std::chrono::duration_cast<Clock::duration>(nanoseconds((bits * 100'000'000LL + baud - 1) / baud));
}

}  // namespace ostrel::modbus
