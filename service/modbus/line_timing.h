// The times a serial line's speed and frame impose on the gateway.
#pragma once

#include "modbus/clock.h"

#include <cstddef>

namespace ostrel::modbus {

struct LineTiming {
  unsigned baud = 9600;
  // Start bit, data bits, parity bit and stop bits of one character; 1.5
  // stop bits count as 2. A Modbus line carries 11.
  unsigned bits_per_char = 10;

  Clock::duration CharTime() const;
  Clock::duration TransmitTime(std::size_t bytes) const;
  // The silence that separates two frames: 3.5 characters, fixed at
  // 1.75 ms above 19200 baud, where 3.5 characters would be too short for
  // the receivers to time.
  Clock::duration FrameSilence() const;
};

}  // namespace ostrel::modbus
