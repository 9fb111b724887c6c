// What the endpoints hand each chunk they read to: the relay's handlers.
// Each handler hands the chunk on to its targets with delivery, through which
// the targets tell the source how they were left.
#pragma once

#include "io/chunk.h"
#include "io/flow_control.h"

#include <cstdint>
#include <span>

namespace ostrel {

class ChunkHandlers {
 public:
  // port is the local port of the client the chunk was read from.
  virtual void ServerSocket_for_deviceClientRead(std::int32_t port, io::Chunk chunk, io::ChunkDelivery& delivery) = 0;
  virtual void ServerSocket_for_serverClientRead(std::int32_t port, io::Chunk chunk, io::ChunkDelivery& delivery) = 0;
  // entries are those that use the serial port the chunk was read from.
  virtual void ComPort_servRxChar(std::span<const std::int32_t> entries, io::Chunk chunk,
                                  io::ChunkDelivery& delivery) = 0;

 protected:
  ~ChunkHandlers() = default;
};

}  // namespace ostrel
