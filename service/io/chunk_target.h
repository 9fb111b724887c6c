// Where the relay hands a chunk: every client of a listener, or a serial
// port. A target tells the delivery how each of its ends was left, so that
// the source can be paused or a lagging client dropped once the chunk has
// gone everywhere (flow_control.h).
#pragma once

#include "io/chunk.h"
#include "io/flow_control.h"

namespace ostrel::io {

class ChunkTarget {
 public:
  virtual void Deliver(Chunk chunk, ChunkDelivery& delivery) = 0;

 protected:
  ~ChunkTarget() = default;
};

}  // namespace ostrel::io
