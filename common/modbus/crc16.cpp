#include "modbus/crc16.h"

#include <array>

namespace ostrel::modbus {
namespace {

// One table lookup per byte instead of eight shifts: the framers try a CRC
// over every candidate prefix, so this runs on every byte of every request.
constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    table[i] = crc;
  }
  return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ byte) & 0xFF]);
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = kCrcStart;
  for (const std::uint8_t byte : bytes) crc = Crc16Step(crc, byte);
  return crc;
}

bool CrcHolds(std::span<const std::uint8_t> frame) {
  if (frame.size() < 3) return false;
  return CrcMatches(Crc16(frame.first(frame.size() - 2)), frame[frame.size() - 2], frame[frame.size() - 1]);
}

}  // namespace ostrel::modbus
