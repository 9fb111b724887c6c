// A chunk: the bytes of one read, handed to whoever relays them and valid
// only until that handler returns. Nothing copies a chunk but the queue of a
// target that cannot take it at once.
#pragma once

#include <cstddef>
#include <span>

namespace ostrel::io {

using Chunk = std::span<const std::byte>;

}  // namespace ostrel::io
