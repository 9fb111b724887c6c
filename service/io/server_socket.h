// The listener component: a TCP listener, on every local IPv4 address unless
// its rules name another, and the client connections it accepted, in order
// of acceptance. Everything runs on the thread of its io_context; no locks.
//
// Its rules (ListenerRules) may name the address it listens on, who may
// connect (a client from elsewhere is closed as it is accepted, before a
// byte is read or sent) and how clients share it: at most so many, one at a
// time with a newcomer replacing the old, and none that stays silent too
// long. Without rules every client is let in and kept, as always.
//
// Cost per chunk: one readiness event, one read into a buffer shared by all
// connections of the thread, the client-read handler, and for each target a
// direct non-blocking send. Bytes a peer does not take at once wait in that
// connection's own queue. Who pauses and who is dropped when queues grow is
// the send policy of flow_control.h and send_budget.h, with the limits of
// send_limits.h. Whether a peer took bytes is asked of the system, which
// knows what it acknowledged, not inferred from writability, which comes
// only once a large part of the send buffer is free.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "io/allow_list.h"
#include "io/chunk.h"
#include "io/chunk_target.h"
#include "io/flow_control.h"
#include "io/send_budget.h"
#include "listener_options.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel::io {

class ServerSocket;
class ClientConnection;

// What a listener tells its owner, each as it happens. The owner outlives
// the listener's activity: nothing is told after Free.
class ListenerEvents {
 public:
  // A chunk read from a client, to be handed to its targets with delivery.
  virtual void ClientRead(ClientConnection& from, Chunk chunk, ChunkDelivery& delivery) = 0;
  // A connection failed and was closed.
  virtual void ClientFailed(const ClientConnection& client, const std::error_code& ec) = 0;
  // A connection stopped reading and was closed.
  virtual void ClientDropped(const ClientConnection& client) = 0;
  // Accepting failed for want of resources; told once until one succeeds.
  virtual void AcceptFailed(std::uint16_t bound_port, const std::error_code& ec) = 0;
  // A new client was closed at once: the process holds as many as it may.
  virtual void ClientRefused(std::uint16_t bound_port, std::size_t max_clients) = 0;
  // A new client was closed at once: its address is not on the allow list.
  virtual void ClientNotAdmitted(std::uint16_t /*bound_port*/, const asio::ip::address& /*peer*/) {}
  // A connected client is about to be closed: new rules no longer admit it.
  virtual void ClientNoLongerAdmitted(const ClientConnection& /*client*/) {}
  // A new client was closed at once: the listener holds max_clients already.
  virtual void ClientOverLimit(std::uint16_t /*bound_port*/, const asio::ip::address& /*peer*/,
                               std::size_t /*max_clients*/) {}
  // An exclusive listener's client is about to be closed for a newcomer.
  virtual void ClientReplaced(const ClientConnection& /*old_client*/, const asio::ip::tcp::endpoint& /*newcomer*/) {}
  // A client is about to be closed: it sent nothing for the idle time.
  virtual void ClientIdle(const ClientConnection& /*client*/) {}
  // A connection closed, for whatever reason, while its listener was active.
  // The connection may be in the middle of a send: nothing may end the
  // caller's work from here, only post it.
  virtual void ClientClosed(ClientConnection& /*client*/) {}

 protected:
  ~ListenerEvents() = default;
};

class ClientConnection final : public FlowSource, public ClientTarget, public SheddableQueue {
 public:
  ClientConnection(asio::ip::tcp::socket socket, ServerSocket& owner, SendBudget& budget);
  ~ClientConnection() override;

  // The port of the connection's local end (its listener's), -1 once closed.
  std::int32_t LocalPort() const { return open_ ? local_port_ : -1; }
  const std::string& PeerText() const { return peer_text_; }
  // The listener that accepted it.
  const ServerSocket& Owner() const { return *owner_; }
  const std::string& PeerAddress() const { return peer_address_; }
  std::uint16_t PeerPort() const { return peer_port_; }
  std::chrono::system_clock::time_point Since() const { return since_; }
  // Bytes read from the peer, and bytes handed to the system for it.
  std::uint64_t BytesFrom() const { return bytes_from_; }
  std::uint64_t BytesTo() const { return handed_to_system_; }
  // Also while the peer has ended its sending side: it is still answered.
  bool Connected() const { return open_; }

  // Sends the whole chunk, now or, for what the socket does not take at
  // once, later and in order, and says how far behind that leaves the peer.
  // Never throws: a failure closes this connection.
  TargetState Send(Chunk chunk);

  std::size_t QueuedBytes() const override { return queue_.size() - queue_head_; }

  // Stops reading the peer until released, whatever else would resume it,
  // for an owner that takes what the peer sends only as fast as it can
  // serve it. Bytes wait in the socket meanwhile.
  void HoldReading() { reading_held_ = true; }
  void ReleaseReading();

  void Close();

 private:
  friend class ServerSocket;

  void Resume() override;
  void DropForFallingBehind() override { Drop(); }
  std::chrono::steady_clock::time_point LastProgress() const override { return last_progress_; }
  std::chrono::steady_clock::time_point CheckProgress() override;
  void Shed() override { Drop(); }
  std::shared_ptr<ClientConnection> Self();
  enum class ReadWhen { kNow, kReadable };

  void Start();
  void ReadAvailable();
  void ScheduleRead(ReadWhen when);
  void WaitWritable();
  void FlushQueue();
  void Enqueue(Chunk chunk);
  TargetState State() const;
  void CountQueueMemory();
  void CountSent(std::size_t n);
  void Fail(const std::error_code& ec);
  void Drop();
  void FinishReading();
  void Linger();
  void WatchProgress();

  asio::ip::tcp::socket socket_;
  ServerSocket* owner_;
  std::int32_t local_port_ = -1;
  std::string peer_text_;
  std::string peer_address_;
  std::uint16_t peer_port_ = 0;
  std::chrono::system_clock::time_point since_ = std::chrono::system_clock::now();
  std::uint64_t bytes_from_ = 0;
  std::vector<std::byte> queue_;
  std::size_t queue_head_ = 0;
  SendBudget& budget_;
  std::size_t counted_memory_ = 0;  // what the budget holds for this queue
  asio::steady_timer progress_timer_;
  // Once the peer ended its side: closes the connection when it falls idle.
  asio::steady_timer linger_timer_;
  std::chrono::steady_clock::time_point last_sent_;
  // Bytes handed to the system, and of those the peer took at the last check.
  std::uint64_t handed_to_system_ = 0;
  std::uint64_t taken_by_peer_ = 0;
  std::chrono::steady_clock::time_point last_progress_;
  bool progress_watched_ = false;
  bool open_ = true;
  bool input_ended_ = false;  // the peer ended its side; no more reading
  bool write_waiting_ = false;
  bool read_scheduled_ = false;
  bool reading_held_ = false;
  // The idle rule's view, kept by the listener's sweep: the bytes read when
  // it last looked, and when it last saw them grow.
  std::uint64_t idle_seen_bytes_ = 0;
  std::chrono::steady_clock::time_point idle_heard_ = std::chrono::steady_clock::now();
};

// Where a listener listens, whom it admits, and how its clients share it.
struct ListenerRules {
  // Every IPv4 address by default; the IPv6 "::" is every IPv6 and IPv4
  // address (dual stack, whatever the system's default).
  asio::ip::address address = asio::ip::address_v4::any();
  AllowList allow;              // empty: everyone
  std::size_t max_clients = 0;  // 0: no limit but the process's own
  bool exclusive = false;       // a new client replaces the one connected
  std::chrono::seconds idle{0};  // 0: silence closes nothing

  bool operator==(const ListenerRules&) const = default;

  // The rules a Target's options name.
  static ListenerRules From(const ListenerOptions& options);
};

class ServerSocket final : public std::enable_shared_from_this<ServerSocket>, public ChunkTarget {
 public:
  // port is bound to its low 16 bits, and only by Activate. A new client
  // beyond the budget's cap on clients is closed at once.
  ServerSocket(asio::io_context& io, std::int32_t port, ListenerEvents& events,
               SendBudget& budget = SendBudget::Service());
  ~ServerSocket();
  ServerSocket(const ServerSocket&) = delete;
  ServerSocket& operator=(const ServerSocket&) = delete;

  // The rules apply to clients accepted from now on; those connected that
  // the new allow list does not admit are closed. The address counts only
  // at Activate.
  void SetRules(ListenerRules rules);
  const ListenerRules& Rules() const { return rules_; }

  // Binds the rules' address and listens with the system's largest
  // backlog, so that a crowd of clients reconnecting at once finds room;
  // throws std::system_error.
  void Activate();
  // The port actually bound (differs from the one given when that is 0).
  std::uint16_t BoundPort() const;
  // The address actually bound; the rules' until then.
  asio::ip::address BoundAddress() const;

  // Clients closed as they were accepted: not on the allow list, and over
  // max_clients. Clients closed later: replaced by a newcomer, silent too
  // long, no longer admitted by new rules.
  std::uint64_t RefusedByAddress() const { return refused_by_address_; }
  std::uint64_t RefusedOverLimit() const { return refused_over_limit_; }
  std::uint64_t Replaced() const { return replaced_; }
  std::uint64_t ClosedIdle() const { return closed_idle_; }
  std::uint64_t ClosedNoLongerAdmitted() const { return closed_no_longer_admitted_; }

  // Client connections in order of acceptance; skip those not Connected().
  const std::vector<std::shared_ptr<ClientConnection>>& Connections() const { return clients_; }

  // Sends the chunk to every connected client, in order of acceptance.
  void Deliver(Chunk chunk, ChunkDelivery& delivery) override;

  // Bytes read from and handed to the system for every client it has had.
  std::uint64_t BytesFromClients() const { return bytes_from_clients_; }
  std::uint64_t BytesToClients() const { return bytes_to_clients_; }
  // Connected clients whose route changed are closed; the listener stays.
  void CloseClients();

  // Closes the listener and every connection; the port is free on return.
  void Free();

 private:
  friend class ClientConnection;

  void Accept();
  void ScheduleAccept(std::chrono::milliseconds delay);
  // A new client needs a descriptor or a place under the cap: connections
  // whose peer ended its side and that have nothing left to send give
  // theirs up first. Returns whether any did.
  bool CloseIdleHalfClosed();
  // A connection closed: it leaves the list once no handler walks it.
  void Forget();
  // The rules' verdict on a new client: false when it was closed.
  bool AdmitByRules(asio::ip::tcp::socket& socket);
  std::size_t ConnectedCount() const;
  void WatchIdle();
  void CloseIdle();

  asio::io_context& io_;
  std::int32_t port_;
  ListenerEvents& events_;
  SendBudget& budget_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer accept_retry_;
  std::vector<std::shared_ptr<ClientConnection>> clients_;
  std::uint64_t bytes_from_clients_ = 0;
  std::uint64_t bytes_to_clients_ = 0;
  ListenerRules rules_;
  asio::steady_timer idle_timer_;
  bool idle_watched_ = false;
  std::uint64_t refused_by_address_ = 0;
  std::uint64_t refused_over_limit_ = 0;
  std::uint64_t replaced_ = 0;
  std::uint64_t closed_idle_ = 0;
  std::uint64_t closed_no_longer_admitted_ = 0;
  bool active_ = false;
  bool prune_posted_ = false;
  bool accept_failing_ = false;
};

}  // namespace ostrel::io
