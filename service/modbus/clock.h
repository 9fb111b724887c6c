// The one clock of the gateway. Every framer and the line take the time as
// an argument instead of reading it, so tests drive them through any
// schedule of arrivals without sleeping.
#pragma once

#include <chrono>

namespace ostrel::modbus {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

}  // namespace ostrel::modbus
