// The gateway's core speaks in std::uint8_t, the I/O in std::byte: the one
// place the two meet.
#pragma once

#include "io/chunk.h"

#include <cstdint>
#include <span>

namespace ostrel {

inline std::span<const std::uint8_t> ModbusBytes(io::Chunk chunk) {
  return {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()};
}

inline io::Chunk ChunkOf(std::span<const std::uint8_t> bytes) { return std::as_bytes(bytes); }

}  // namespace ostrel
