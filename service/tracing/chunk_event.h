// The trace's event of a raw chunk: its first bytes, up to the bound the
// trace carries, and its whole length when that is more.
#pragma once

#include "io/chunk.h"
#include "trace/trace_event.h"
#include "tracing/trace_hub.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace ostrel::tracing {

inline trace::Event ChunkEvent(std::int32_t entry, std::int32_t port, trace::Direction direction,
                               std::optional<trace::Endpoint> client, io::Chunk chunk) {
  trace::Chunk body{direction, std::move(client), {}, {}};
  const std::size_t carried = std::min(chunk.size(), kChunkBytesTraced);
  const auto* first = reinterpret_cast<const std::uint8_t*>(chunk.data());
  body.bytes.assign(first, first + carried);
  if (carried < chunk.size()) body.size = chunk.size();
  return {0, static_cast<std::uint32_t>(entry), static_cast<std::uint16_t>(port), std::move(body)};
}

}  // namespace ostrel::tracing
