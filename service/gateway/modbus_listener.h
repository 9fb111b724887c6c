// The listener of one gateway entry, whose clients are sessions on the
// entry's line.
#pragma once

#include "entries/endpoint_events.h"
#include "gateway/gateway_audit.h"
#include "gateway/write_rules.h"
#include "log/once_a_minute.h"
#include "io/chunk.h"
#include "io/server_socket.h"
#include "log/service_log.h"
#include "modbus/client_session.h"
#include "modbus/gateway_line.h"
#include "modbus/routed_session.h"
#include "unit_range.h"

#include <asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {

// The listener of one gateway entry: each client connection is a session
// on the entry's line, in the entry's mode. Requests other than reads pass
// by the entry's write rules, and each is a line of the audit.
//
// A routed listener is that of the entries that share its port by their
// unit ids: each client is a session routed by unit id to the line of the
// entry that serves it (routed_session.h), each entry with its own write
// rules. Its routes are set again on every reload; its clients stay.
class ModbusListener final : public LoggedListenerEvents {
 public:
  ModbusListener(asio::io_context& io, const ServiceLog& log, std::int32_t k, std::int32_t port,
                 ModbusMode mode, GatewayAudit& audit);
  ~ModbusListener();
  ModbusListener(const ModbusListener&) = delete;
  ModbusListener& operator=(const ModbusListener&) = delete;

  // Where it listens and whom it admits (a gateway takes no client rules):
  // before Activate, or for clients from now on, those the new allow list
  // no longer admits closed.
  void SetRules(io::ListenerRules rules) { socket_->SetRules(std::move(rules)); }
  // Who may write through it, from the next request on.
  void SetWriteRules(WriteRules rules) { write_rules_ = std::move(rules); }
  // Requests other than reads refused, and of them the masters' addresses
  // counted, up to kRefusingMasters of them.
  static constexpr std::size_t kRefusingMasters = 64;
  struct Refusals {
    std::uint64_t writes = 0;
    std::map<std::string, std::uint64_t> by_master;
  };
  // Entry k's: a routed listener counts each entry's own.
  const Refusals& RefusedWrites(std::int32_t k) const;
  // Binds and listens; throws std::system_error.
  void Activate() { socket_->Activate(); }
  std::uint16_t Port() const { return socket_->BoundPort(); }
  // The table's port; 0 binds any.
  std::int32_t Requested() const { return requested_; }
  std::int32_t Entry() const { return k_; }
  const io::ServerSocket& Socket() const { return *socket_; }
  // From now on the clients' requests go to line, which must outlive this
  // listener's activity (Free first).
  void Serve(modbus::GatewayLine& line) { line_ = &line; }
  // Whether clients' sessions are on line, or may be, for a routed listener.
  bool Serves(const modbus::GatewayLine& line) const;
  // Taken over by entry k of a new table, in mode, routed or not; clients
  // of another mode or kind cannot go on, so they are closed, and their
  // number returned. A routed listener then has no routes until AddRoute.
  std::size_t Rekey(std::int32_t k, ModbusMode mode, bool routed);

  // A routed listener's entries: k serves range by rules, its units nobody's
  // until RouteTo gives its line.
  bool Routed() const { return routed_; }
  void SetRouted() { routed_ = true; }
  void AddRoute(std::int32_t k, const UnitRange& range, WriteRules rules);
  void RouteTo(std::int32_t k, modbus::GatewayLine& line, bool broadcast);
  // Entry k has no line: its units are nobody's. False when no entry is left.
  bool DropRoute(std::int32_t k);
  // line goes: the units of its entries are nobody's, and the sessions leave it.
  void LineGoes(modbus::GatewayLine& line);
  const modbus::PortRoutes& Routes() const { return routes_; }
  // Closes every client, whose requests leave the line, and serves no line
  // until Serve; the listener stays. Returns how many were connected.
  std::size_t CloseClients();
  // Closes the listener and every client; their requests leave the line.
  void Free();

 private:
  class Client;

  void ClientRead(io::ClientConnection& from, io::Chunk chunk, io::ChunkDelivery& delivery) override;
  void ClientClosed(io::ClientConnection& client) override;
  void Forget(const io::ClientConnection* connection);
  void CountRefused(std::int32_t k, const std::string& master);
  // The entry whose requests a line counts under group.
  std::int32_t EntryOf(std::uint32_t group) const;
  // Who may write through entry k's part of the port.
  const WriteRules& RulesOf(std::int32_t k) const;
  // The routes as the sessions read them, from the entries' own.
  void SetRoutes();
  // The sessions of the clients leave their lines, and the clients go.
  void DropSessions();

  // A routed listener's entry: its range, write rules and line.
  struct RoutedEntry {
    std::int32_t k;
    UnitRange range;
    WriteRules rules;
    modbus::GatewayLine* line = nullptr;
    bool broadcast = false;
    Refusals refusals{};
  };

  asio::io_context& io_;
  std::int32_t k_;
  std::int32_t requested_;
  ModbusMode mode_;
  std::shared_ptr<io::ServerSocket> socket_;
  modbus::GatewayLine* line_ = nullptr;
  std::map<const io::ClientConnection*, std::unique_ptr<Client>> clients_;
  GatewayAudit& audit_;
  WriteRules write_rules_;
  bool routed_ = false;
  std::vector<RoutedEntry> routed_entries_;
  modbus::PortRoutes routes_;
  Refusals refusals_;
  // A routed listener's entries before a reload: an entry that serves the
  // same range again keeps its counts.
  std::vector<RoutedEntry> previous_entries_;
  OnceAMinute refusal_lines_;
  // Posted work checks this is still alive before touching the clients.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ostrel
