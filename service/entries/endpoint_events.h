// What a listener or a serial line of either kind, raw or the gateway's,
// does with the events that are not bytes to pass on: each is logged, and
// a listener's errors are kept as its last. The bytes are each kind's own
// (ClientRead, Received), and a kind adds to an event what it must do more.
#pragma once

#include "entries/serial_history.h"
#include "entries/status_snapshot.h"
#include "io/com_port.h"
#include "io/server_socket.h"
#include "log/listener_rule_lines.h"
#include "log/service_log.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace ostrel {

class LoggedListenerEvents : public io::ListenerEvents {
 public:
  const std::optional<ostrel::LastError>& LastError() const { return last_error_; }

 protected:
  explicit LoggedListenerEvents(const ServiceLog& log) : log_(log), rule_lines_(log) {}
  ~LoggedListenerEvents() = default;

  void ClientFailed(const io::ClientConnection& client, const std::error_code& ec) override;
  void ClientDropped(const io::ClientConnection& client) override;
  // The port bound, which differs from the table's when that is 0.
  void AcceptFailed(std::uint16_t bound_port, const std::error_code& ec) override;
  void ClientRefused(std::uint16_t bound_port, std::size_t max_clients) override;
  // The listener's rules at work (listener_rule_lines.h).
  void ClientNotAdmitted(std::uint16_t bound_port, const asio::ip::address& peer) override {
    rule_lines_.NotAdmitted(bound_port, peer);
  }
  void ClientNoLongerAdmitted(const io::ClientConnection& client) override { rule_lines_.NoLongerAdmitted(client); }
  void ClientOverLimit(std::uint16_t bound_port, const asio::ip::address& peer, std::size_t max_clients) override {
    rule_lines_.OverLimit(bound_port, peer, max_clients);
  }
  void ClientReplaced(const io::ClientConnection& old_client, const asio::ip::tcp::endpoint& newcomer) override {
    rule_lines_.Replaced(old_client, newcomer);
  }
  void ClientIdle(const io::ClientConnection& client) override { rule_lines_.Idle(client, client.Owner().Rules().idle); }

  const ServiceLog& log_;
  std::optional<ostrel::LastError> last_error_;
  ListenerRuleLines rule_lines_;
};

class LoggedSerialEvents : public io::ComPortEvents {
 public:
  const std::string& Name() const { return name_; }
  const SerialHistory& History() const { return history_; }

 protected:
  // name is the device's name in the entry that opened it.
  LoggedSerialEvents(const ServiceLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~LoggedSerialEvents() = default;

  void Lost(const std::error_code& ec) override;
  void Reopened() override;
  void WriteTimedOut(std::size_t dropped_bytes) override;
  void SettingsRefused(const std::exception& e) override;

  const ServiceLog& log_;
  std::string name_;
  SerialHistory history_;
};

}  // namespace ostrel
