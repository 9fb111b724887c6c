// The lines a listener's rules (io/server_socket.h's ListenerRules) give,
// said for the raw endpoints and the gateway's listeners alike. A refusal by
// address is said once a minute per address, one over the limit once a
// minute for the port.
#pragma once

#include "io/server_socket.h"
#include "log/once_a_minute.h"
#include "log/service_log.h"

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>

namespace ostrel {

class ListenerRuleLines {
 public:
  explicit ListenerRuleLines(const ServiceLog& log) : log_(log) {}

  void NotAdmitted(std::uint16_t port, const asio::ip::address& peer);
  void NoLongerAdmitted(const io::ClientConnection& client);
  void OverLimit(std::uint16_t port, const asio::ip::address& peer, std::size_t max_clients);
  void Replaced(const io::ClientConnection& old_client, const asio::ip::tcp::endpoint& newcomer);
  void Idle(const io::ClientConnection& client, std::chrono::seconds idle);

 private:
  const ServiceLog& log_;
  OnceAMinute refusals_;
  OnceAMinute over_limit_;
};

}  // namespace ostrel
