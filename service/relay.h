// The relay: three handlers that move each chunk, as it arrives, from where
// it came in to every target of every entry it matches. It neither frames,
// inspects nor holds back the data, and it knows no socket: it hands each
// chunk to a ChunkSink, one Deliver per target, so that its routing is
// tested with a fake sink.
//
//   device-side client  -> every entry with that IncomingPort:
//                          Kind 2: each client of the entry's server listener
//                          Kind 1: the entry's serial port
//   server-side client  -> every TCP entry with that TcpPort:
//                          each client of the entry's device listener
//   serial port of k    -> each client of entry k's device listener
//
// Targets go in ascending entry number. A chunk never returns to the
// connection it came from nor to that connection's siblings.
#pragma once

#include "entry_table.h"
#include "io/chunk.h"

#include <cstdint>

namespace ostrel {

// The endpoints of one entry that a chunk can go to.
enum class Outlet { kDeviceClients, kServerClients, kSerialPort };

// Where the relay's chunks go. Endpoints is the real one.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  // Sends the chunk to every client of entry k's listener on that side, or
  // to its serial port; an endpoint that is not open takes nothing.
  virtual void Deliver(Outlet outlet, std::int32_t k, io::Chunk chunk) = 0;
};

class Relay {
 public:
  Relay(const EntryTable& table, ChunkSink& sink) : table_(table), sink_(sink) {}

  // port is the local port of the client the chunk was read from.
  void ServerSocket_for_deviceClientRead(std::int32_t port, io::Chunk chunk);
  void ServerSocket_for_serverClientRead(std::int32_t port, io::Chunk chunk);
  // k is the entry of the serial port the chunk was read from.
  void ComPort_servRxChar(std::int32_t k, io::Chunk chunk);

 private:
  const EntryTable& table_;
  ChunkSink& sink_;
};

}  // namespace ostrel
