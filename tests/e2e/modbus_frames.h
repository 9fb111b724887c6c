// Modbus frames as the e2e tests write them on a socket, built by the
// gateway's own encoder, and the read request the tests ask most.
#pragma once

#include "modbus/adu.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::test {

inline std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

inline std::string RtuFrame(std::uint8_t unit, const std::vector<std::uint8_t>& pdu) {
  std::vector<std::uint8_t> frame;
  modbus::AppendRtuFrame(frame, unit, pdu);
  return Text(frame);
}

inline std::string TcpFrame(std::uint16_t transaction, std::uint8_t unit, const std::vector<std::uint8_t>& pdu) {
  std::vector<std::uint8_t> frame;
  modbus::AppendTcpFrame(frame, transaction, unit, pdu);
  return Text(frame);
}

// Function 3: count holding registers from first.
inline std::vector<std::uint8_t> ReadRegisters(std::uint16_t first, std::uint16_t count) {
  return {0x03, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
          static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

}  // namespace ostrel::test
