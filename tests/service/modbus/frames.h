// Building blocks for the gateway's tests: byte strings, RTU frames, and a
// clock that starts at a fixed point.
#pragma once

#include "modbus/adu.h"
#include "modbus/clock.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ostrel::modbus::test {

using Bytes = std::vector<std::uint8_t>;
using Ms = std::chrono::milliseconds;
using Us = std::chrono::microseconds;

inline const TimePoint kStart = TimePoint{} + std::chrono::hours(1);

inline Bytes Rtu(std::uint8_t address, const Bytes& pdu) {
  Bytes frame;
  AppendRtuFrame(frame, address, pdu);
  return frame;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes Corrupt(Bytes frame) {
  frame.back() ^= 0x5A;
  return frame;
}

}  // namespace ostrel::modbus::test
