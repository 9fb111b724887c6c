// The relay: three handlers that move each chunk, as it arrives, from where
// it came in to every target of every entry it matches. It neither frames,
// inspects nor holds back the data.
//
//   device-side client  -> every entry with that IncomingPort:
//                          Kind 2: each client of the entry's server listener
//                          Kind 1: the entry's serial port
//   server-side client  -> every TCP entry with that TcpPort:
//                          each client of the entry's device listener
//   serial port of k    -> each client of entry k's device listener
//
// Targets go in ascending entry number, clients in order of acceptance. A
// chunk never returns to the connection it came from nor to that
// connection's siblings.
#pragma once

#include "endpoints.h"
#include "entry_table.h"

namespace ostrel {

class Relay {
 public:
  Relay(const EntryTable& table, const Endpoints& endpoints) : table_(table), endpoints_(endpoints) {}

  void ServerSocket_for_deviceClientRead(platform::ServerSocket& sender, platform::ClientConnection& socket);
  void ServerSocket_for_serverClientRead(platform::ServerSocket& sender, platform::ClientConnection& socket);
  void ComPort_servRxChar(platform::ComPort& sender, std::int32_t count);

 private:
  const EntryTable& table_;
  const Endpoints& endpoints_;
};

}  // namespace ostrel
