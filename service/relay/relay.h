// The relay: three handlers that move each chunk, as it arrives, from where
// it came in to every target of every entry it matches. It neither frames,
// inspects nor holds back the data, and it knows no socket: it finds each
// entry's targets through EntryTargets and hands them the chunk, so that its
// routing is tested with fake targets.
//
//   device-side client  -> every entry with that IncomingPort:
//                          Kind 2: each client of the entry's server listener
//                          Kind 1: the entry's serial port
//   server-side client  -> every TCP entry with that TcpPort:
//                          each client of the entry's device listener
//   serial port         -> each client of the device listener of every entry
//                          that uses the port
//
// Targets go in ascending entry number. A chunk never returns to the
// connection it came from nor to that connection's siblings.
#pragma once

#include "chunk_handlers.h"
#include "entries/entry_table.h"
#include "io/chunk.h"
#include "io/chunk_target.h"
#include "io/flow_control.h"

#include <cstdint>
#include <span>

namespace ostrel {

// The endpoints of each entry, as the relay finds them; null where the entry
// has none open. Endpoints is the real one.
class EntryTargets {
 public:
  virtual io::ChunkTarget* DeviceClients(std::int32_t k) const = 0;
  virtual io::ChunkTarget* ServerClients(std::int32_t k) const = 0;
  virtual io::ChunkTarget* SerialPort(std::int32_t k) const = 0;

 protected:
  ~EntryTargets() = default;
};

class Relay final : public ChunkHandlers {
 public:
  Relay(const EntryTable& table, const EntryTargets& targets) : table_(table), targets_(targets) {}

  void ServerSocket_for_deviceClientRead(std::int32_t port, io::Chunk chunk, io::ChunkDelivery& delivery) override;
  void ServerSocket_for_serverClientRead(std::int32_t port, io::Chunk chunk, io::ChunkDelivery& delivery) override;
  void ComPort_servRxChar(std::span<const std::int32_t> entries, io::Chunk chunk,
                          io::ChunkDelivery& delivery) override;

 private:
  const EntryTable& table_;
  const EntryTargets& targets_;
};

}  // namespace ostrel
