// The CRC that ends every RTU frame: polynomial 0xA001 (reflected 0x8005),
// initial value 0xFFFF, sent low byte first.
#pragma once

#include <cstdint>
#include <span>

namespace ostrel::modbus {

inline constexpr std::uint16_t kCrcStart = 0xFFFF;

// The CRC after one more byte, for framers that try every prefix in turn.
std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t byte);

std::uint16_t Crc16(std::span<const std::uint8_t> bytes);

// Whether bytes lo, hi are crc as the wire carries it.
inline bool CrcMatches(std::uint16_t crc, std::uint8_t lo, std::uint8_t hi) {
  return lo == (crc & 0xFF) && hi == (crc >> 8);
}

// Whether the last two bytes of frame are the CRC of the bytes before them.
bool CrcHolds(std::span<const std::uint8_t> frame);

}  // namespace ostrel::modbus
