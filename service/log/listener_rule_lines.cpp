#include "log/listener_rule_lines.h"

#include "log/log_lines.h"

#include <string>

namespace ostrel {

void ListenerRuleLines::NotAdmitted(std::uint16_t port, const asio::ip::address& peer) {
  const std::string address = peer.to_string();
  if (refusals_.Admit(address, OnceAMinute::Clock::now())) log_.WriteLog(log_lines::ClientNotAdmitted(port, address));
}

void ListenerRuleLines::NoLongerAdmitted(const io::ClientConnection& client) {
  log_.WriteLog(log_lines::ClientNoLongerAdmitted(client.PeerText(), client.LocalPort()));
}

void ListenerRuleLines::OverLimit(std::uint16_t port, const asio::ip::address& peer, std::size_t max_clients) {
  if (over_limit_.Admit({}, OnceAMinute::Clock::now())) {
    log_.WriteLog(log_lines::ClientOverLimit(port, peer.to_string(), max_clients));
  }
}

void ListenerRuleLines::Replaced(const io::ClientConnection& old_client, const asio::ip::tcp::endpoint& newcomer) {
  const std::string address = newcomer.address().to_string();
  const std::string text =
      (newcomer.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(newcomer.port());
  log_.WriteLog(log_lines::ClientReplaced(old_client.PeerText(), old_client.LocalPort(), text));
}

void ListenerRuleLines::Idle(const io::ClientConnection& client, std::chrono::seconds idle) {
  log_.WriteLog(log_lines::ClientIdleClosed(client.PeerText(), client.LocalPort(), static_cast<std::uint32_t>(idle.count())));
}

}  // namespace ostrel
