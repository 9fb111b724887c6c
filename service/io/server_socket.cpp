#include "io/server_socket.h"

#include "io/socket_drain.h"
#include "io/send_limits.h"
#include "platform/socket_options.h"
#include "platform/spare_descriptor.h"

#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace ostrel::io {

namespace {

// All connections of a thread read into this one buffer: a chunk lives only
// until its handler returns, so no connection needs a buffer of its own.
constexpr std::size_t kReadBufferSize = 64 * 1024;

std::span<std::byte> ReadBuffer() {
  static thread_local std::vector<std::byte> buffer(kReadBufferSize);
  return buffer;
}

bool WouldBlock(const std::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

bool OutOfResources(const std::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == std::errc::too_many_files_open_in_system ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

std::string EndpointText(const asio::ip::tcp::socket& socket) {
  std::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return "?";
  return peer.address().to_string() + ":" + std::to_string(peer.port());
}

// Queues emptied after a burst give their memory back, so a thousand idle
// connections cost next to nothing.
constexpr std::size_t kKeptQueueCapacity = 64 * 1024;

}  // namespace

ClientConnection::ClientConnection(asio::ip::tcp::socket socket, ServerSocket& owner, SendBudget& budget)
    : socket_(std::move(socket)),
      owner_(&owner),
      peer_text_(EndpointText(socket_)),
      budget_(budget),
      progress_timer_(socket_.get_executor()),
      linger_timer_(socket_.get_executor()) {
  std::error_code ec;
  const auto local = socket_.local_endpoint(ec);
  if (!ec) local_port_ = local.port();
  const auto peer = socket_.remote_endpoint(ec);
  if (!ec) {
    peer_address_ = peer.address().to_string();
    peer_port_ = peer.port();
  }
  budget_.AddTarget();
}

ClientConnection::~ClientConnection() {
  budget_.Remove(counted_memory_);
  budget_.Untrack(*this);
  if (open_) budget_.RemoveTarget();
}

std::shared_ptr<ClientConnection> ClientConnection::Self() {
  return std::static_pointer_cast<ClientConnection>(shared_from_this());
}

void ClientConnection::Start() {
  PrepareDrainReads(socket_);
  ReadAvailable();
}

void ClientConnection::Resume() { ScheduleRead(ReadWhen::kNow); }

void ClientConnection::ScheduleRead(ReadWhen when) {
  // One read at most is ever scheduled, whoever asks for it.
  if (!Connected() || input_ended_ || Paused() || reading_held_ || read_scheduled_) return;
  read_scheduled_ = true;
  if (when == ReadWhen::kNow) {
    asio::post(socket_.get_executor(), [self = Self()] {
      self->read_scheduled_ = false;
      self->ReadAvailable();
    });
    return;
  }
  // kReadable follows a read that said the connection can wait.
  WaitReadableAfterDrain(socket_, [self = Self()](const std::error_code& ec) {
    self->read_scheduled_ = false;
    if (ec == asio::error::operation_aborted || !self->Connected() || self->input_ended_) return;
    if (ec) return self->Fail(ec);
    self->ReadAvailable();
  });
}

void ClientConnection::ReleaseReading() {
  reading_held_ = false;
  ScheduleRead(ReadWhen::kNow);
}

void ClientConnection::ReadAvailable() {
  if (!Connected() || input_ended_ || Paused() || reading_held_ || budget_.PauseIfOver(*this)) return;
  const auto buffer = ReadBuffer().first(budget_.ChunkAllowance(kReadBufferSize));
  std::error_code ec;
  const DrainRead read = ReadSomeAndTellIfDry(socket_, buffer, ec);
  if (WouldBlock(ec)) return ScheduleRead(ReadWhen::kReadable);
  if (ec == asio::error::eof) return FinishReading();
  if (ec) return Fail(ec);
  const std::size_t n = read.bytes;
  bytes_from_ += n;
  if (owner_ != nullptr) owner_->bytes_from_clients_ += n;

  const auto self = Self();  // the handler may close this connection
  std::exception_ptr failure;
  ChunkDelivery delivery(this);
  try {
    if (owner_ != nullptr) owner_->events_.ClientRead(*this, Chunk(buffer.data(), n), delivery);
  } catch (...) {
    failure = std::current_exception();
  }
  delivery.Finish();
  budget_.Shed(send_limits::kIdleBeforeShedding);
  // Bytes, or the end of the stream, waiting that no edge will announce:
  // read on after the other ready connections have had their turn.
  // Otherwise wait for the next arrival.
  ScheduleRead(read.can_wait ? ReadWhen::kReadable : ReadWhen::kNow);
  if (failure) std::rethrow_exception(failure);
}

TargetState ClientConnection::Send(Chunk chunk) {
  if (!Connected() || chunk.empty()) return TargetState::kNotReached;
  if (input_ended_) last_sent_ = std::chrono::steady_clock::now();
  if (QueuedBytes() == 0) {
    std::error_code ec;
    const std::size_t n = socket_.write_some(asio::buffer(chunk.data(), chunk.size()), ec);
    if (ec && !WouldBlock(ec)) {
      Fail(ec);
      return TargetState::kNotReached;
    }
    if (!ec) {
      CountSent(n);
      chunk = chunk.subspan(n);
    }
  }
  if (!chunk.empty()) Enqueue(chunk);
  return State();
}

void ClientConnection::Enqueue(Chunk chunk) {
  if (QueuedBytes() == 0) {
    last_progress_ = std::chrono::steady_clock::now();
    budget_.Track(*this);
    WatchProgress();
  }
  if (queue_head_ > 0 && queue_head_ * 2 >= queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_head_));
    queue_head_ = 0;
  }
  queue_.insert(queue_.end(), chunk.begin(), chunk.end());
  CountQueueMemory();
  if (!write_waiting_) WaitWritable();
}

TargetState ClientConnection::State() const {
  const std::size_t queued = QueuedBytes();
  return queued > send_limits::kClientQueueCap    ? TargetState::kPastCap
         : queued > send_limits::kClientHighWater ? TargetState::kCongested
                                                  : TargetState::kKeepingUp;
}

void ClientConnection::CountQueueMemory() {
  // What the queue holds in memory, room to grow included; the little an
  // empty queue keeps is not counted.
  const std::size_t memory = QueuedBytes() > 0 ? queue_.capacity() : 0;
  if (memory > counted_memory_) budget_.Add(memory - counted_memory_);
  if (memory < counted_memory_) budget_.Remove(counted_memory_ - memory);
  counted_memory_ = memory;
}

std::chrono::steady_clock::time_point ClientConnection::CheckProgress() {
  // The system's count of bytes not yet acknowledged: what is gone from it
  // reached the peer.
  const std::uint64_t not_taken = platform::BytesNotYetTaken(socket_);
  const std::uint64_t taken = handed_to_system_ > not_taken ? handed_to_system_ - not_taken : 0;
  if (taken != taken_by_peer_) {
    taken_by_peer_ = taken;
    last_progress_ = std::chrono::steady_clock::now();
  }
  return last_progress_;
}

void ClientConnection::WatchProgress() {
  if (progress_watched_) return;
  progress_watched_ = true;
  progress_timer_.expires_after(send_limits::kProgressCheckInterval);
  progress_timer_.async_wait([self = Self()](const std::error_code& ec) {
    self->progress_watched_ = false;
    if (ec || !self->open_ || self->QueuedBytes() == 0) return;
    if (std::chrono::steady_clock::now() - self->CheckProgress() >= send_limits::kClientStallTime) {
      return self->Drop();
    }
    self->budget_.Shed(send_limits::kIdleBeforeShedding);
    if (self->open_) self->WatchProgress();
  });
}

void ClientConnection::Drop() {
  const auto self = Self();
  if (owner_ != nullptr) owner_->events_.ClientDropped(*this);
  Close();
}

void ClientConnection::WaitWritable() {
  write_waiting_ = true;
  socket_.async_wait(asio::ip::tcp::socket::wait_write, [self = Self()](const std::error_code& ec) {
    self->write_waiting_ = false;
    if (ec == asio::error::operation_aborted || !self->open_) return;
    if (ec) return self->Fail(ec);
    self->FlushQueue();
  });
}

void ClientConnection::FlushQueue() {
  std::error_code ec;
  const std::size_t n = socket_.write_some(asio::buffer(queue_.data() + queue_head_, QueuedBytes()), ec);
  if (ec && !WouldBlock(ec)) return Fail(ec);
  if (!ec && n > 0) {
    queue_head_ += n;
    CountSent(n);
  }
  if (QueuedBytes() <= send_limits::kClientLowWater) waiters_.ReleaseAll();
  if (QueuedBytes() > 0) return WaitWritable();
  budget_.Untrack(*this);
  queue_head_ = 0;
  if (queue_.capacity() > kKeptQueueCapacity) {
    std::vector<std::byte>().swap(queue_);
  } else {
    queue_.clear();
  }
  CountQueueMemory();
}

void ClientConnection::CountSent(std::size_t n) {
  handed_to_system_ += n;
  if (owner_ != nullptr) owner_->bytes_to_clients_ += n;
}

void ClientConnection::FinishReading() {
  // The peer ended its side, perhaps only that (a request, then
  // shutdown(SHUT_WR)): it is still sent what comes for it until it has
  // been idle for a while. It cannot be told apart from a peer that closed
  // altogether; such a peer answers the next send with a reset.
  input_ended_ = true;
  last_sent_ = std::chrono::steady_clock::now();
  Linger();
}

void ClientConnection::Linger() {
  const auto idle_until = last_sent_ + send_limits::kHalfClosedLinger;
  const auto now = std::chrono::steady_clock::now();
  if (now >= idle_until && QueuedBytes() == 0) return Close();
  // Bytes still waiting are the stall rule's to judge; look again later.
  linger_timer_.expires_at(now >= idle_until ? now + send_limits::kProgressCheckInterval : idle_until);
  linger_timer_.async_wait([self = Self()](const std::error_code& ec) {
    if (!ec && self->open_) self->Linger();
  });
}

void ClientConnection::Fail(const std::error_code& ec) {
  const auto self = Self();
  // A peer that ended its side and then refuses what is sent has closed
  // altogether, the usual end of a client: no fault to report.
  if (input_ended_) return Close();
  if (owner_ != nullptr) owner_->events_.ClientFailed(*this, ec);
  Close();
}

void ClientConnection::Close() {
  if (!open_) return;
  open_ = false;
  std::error_code ec;
  socket_.close(ec);
  budget_.Untrack(*this);
  std::vector<std::byte>().swap(queue_);
  queue_head_ = 0;
  CountQueueMemory();
  progress_timer_.cancel();
  linger_timer_.cancel();
  // A closed connection queues nothing and holds no place under the cap.
  budget_.RemoveTarget();
  waiters_.ReleaseAll();
  if (owner_ != nullptr) {
    owner_->events_.ClientClosed(*this);
    owner_->Forget();
  }
}

ServerSocket::ServerSocket(asio::io_context& io, std::int32_t port, ListenerEvents& events, SendBudget& budget)
    : io_(io), port_(port), events_(events), budget_(budget), acceptor_(io), accept_retry_(io), idle_timer_(io) {}

ServerSocket::~ServerSocket() { Free(); }

void ServerSocket::Activate() {
  try {
    const asio::ip::tcp::endpoint endpoint(rules_.address, static_cast<std::uint16_t>(port_));
    acceptor_.open(endpoint.protocol());
    platform::PrepareListener(acceptor_);
    // Some systems (Windows among them) keep an IPv6 listener to IPv6 by
    // default: "::" is asked to take IPv4 clients too.
    if (rules_.address.is_v6() && rules_.address.is_unspecified()) acceptor_.set_option(asio::ip::v6_only(false));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    platform::HoldSpareDescriptor();
  } catch (...) {
    std::error_code ec;
    acceptor_.close(ec);
    throw;
  }
  active_ = true;
  Accept();
  WatchIdle();
}

asio::ip::address ServerSocket::BoundAddress() const {
  std::error_code ec;
  const auto local = acceptor_.local_endpoint(ec);
  return ec ? rules_.address : local.address();
}

std::uint16_t ServerSocket::BoundPort() const {
  std::error_code ec;
  const auto local = acceptor_.local_endpoint(ec);
  return ec ? 0 : local.port();
}

void ServerSocket::Accept() {
  acceptor_.async_accept([self = shared_from_this()](const std::error_code& ec, asio::ip::tcp::socket socket) {
    if (!self->active_ || ec == asio::error::operation_aborted) return;
    if (OutOfResources(ec) && self->CloseIdleHalfClosed()) return self->Accept();
    if (OutOfResources(ec)) {
      // The pending connection stays in the backlog and the listener stays
      // readable: retry later instead of spinning, and report it once.
      if (!self->accept_failing_) self->events_.AcceptFailed(self->BoundPort(), ec);
      self->accept_failing_ = true;
      return self->ScheduleAccept(std::chrono::milliseconds(100));
    }
    self->Accept();
    if (ec) return;
    self->accept_failing_ = false;
    if (!self->AdmitByRules(socket)) return;
    if (self->budget_.AtClientCap()) self->CloseIdleHalfClosed();
    if (self->budget_.AtClientCap()) {
      std::error_code close_ec;
      socket.close(close_ec);
      self->events_.ClientRefused(self->BoundPort(), self->budget_.MaxClients());
      return;
    }
    std::error_code option_ec;
    socket.non_blocking(true, option_ec);
    platform::TuneConnection(socket);
    auto connection = std::make_shared<ClientConnection>(std::move(socket), *self, self->budget_);
    self->clients_.push_back(connection);
    connection->Start();
  });
}

void ServerSocket::Deliver(Chunk chunk, ChunkDelivery& delivery) {
  // A client that fails on the way stays in the list until this event is
  // over, so the walk is safe.
  for (const auto& client : clients_) delivery.ClientReached(*client, client->Send(chunk));
}

bool ServerSocket::CloseIdleHalfClosed() {
  bool closed = false;
  for (const auto& c : clients_) {
    if (c->open_ && c->input_ended_ && c->QueuedBytes() == 0) {
      c->Close();
      closed = true;
    }
  }
  return closed;
}

void ServerSocket::ScheduleAccept(std::chrono::milliseconds delay) {
  accept_retry_.expires_after(delay);
  accept_retry_.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (!ec && self->active_) self->Accept();
  });
}

void ServerSocket::Forget() {
  if (prune_posted_) return;
  prune_posted_ = true;
  // Removal waits until no handler walks the list.
  asio::post(io_, [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->prune_posted_ = false;
    std::erase_if(self->clients_, [](const auto& c) { return !c->open_; });
  });
}

void ServerSocket::CloseClients() {
  const auto clients = clients_;  // each close may prune the list
  for (const auto& c : clients) c->Close();
}

void ServerSocket::Free() {
  active_ = false;
  accept_retry_.cancel();
  idle_timer_.cancel();
  std::error_code ec;
  acceptor_.close(ec);
  for (const auto& c : clients_) {
    c->owner_ = nullptr;
    c->Close();
  }
  clients_.clear();
}

ListenerRules ListenerRules::From(const ListenerOptions& options) {
  ListenerRules rules;
  if (options.bind) rules.address = ToAsio(*options.bind);
  rules.allow = AllowList(options.allow);
  rules.max_clients = options.max_clients;
  rules.exclusive = options.exclusive;
  rules.idle = std::chrono::seconds(options.idle_seconds);
  return rules;
}

void ServerSocket::SetRules(ListenerRules rules) {
  rules_ = std::move(rules);
  if (!rules_.allow.Empty()) {
    const auto clients = clients_;  // each close may prune the list
    for (const auto& c : clients) {
      std::error_code ec;
      const auto peer = asio::ip::make_address(c->peer_address_, ec);
      if (!c->open_ || (!ec && rules_.allow.Admits(peer))) continue;
      ++closed_no_longer_admitted_;
      events_.ClientNoLongerAdmitted(*c);
      c->Close();
    }
  }
  WatchIdle();
}

bool ServerSocket::AdmitByRules(asio::ip::tcp::socket& socket) {
  std::error_code ec;
  const asio::ip::tcp::endpoint peer = socket.remote_endpoint(ec);
  const auto refuse = [&socket] {
    std::error_code close_ec;
    socket.close(close_ec);
    return false;
  };
  if (!rules_.allow.Empty()) {
    // A peer gone before it could be judged is judged not admitted.
    if (ec) return refuse();
    if (!rules_.allow.Admits(peer.address())) {
      ++refused_by_address_;
      refuse();
      events_.ClientNotAdmitted(BoundPort(), peer.address());
      return false;
    }
  }
  if (rules_.exclusive) {
    const auto clients = clients_;  // each close may prune the list
    for (const auto& c : clients) {
      if (!c->open_) continue;
      ++replaced_;
      events_.ClientReplaced(*c, peer);
      c->Close();
    }
  } else if (rules_.max_clients != 0) {
    if (ConnectedCount() >= rules_.max_clients) CloseIdleHalfClosed();
    if (ConnectedCount() >= rules_.max_clients) {
      ++refused_over_limit_;
      refuse();
      events_.ClientOverLimit(BoundPort(), peer.address(), rules_.max_clients);
      return false;
    }
  }
  return true;
}

std::size_t ServerSocket::ConnectedCount() const {
  return static_cast<std::size_t>(std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return c->open_; }));
}

void ServerSocket::WatchIdle() {
  if (idle_watched_ || !active_ || rules_.idle.count() == 0) return;
  idle_watched_ = true;
  // The sweep notices a byte late by a tick at most, so a client is closed
  // never before its idle time and at most two ticks after it.
  const auto tick = std::clamp<std::chrono::steady_clock::duration>(rules_.idle / 4, std::chrono::milliseconds(100),
                                                                    std::chrono::seconds(5));
  idle_timer_.expires_after(tick);
  idle_timer_.async_wait([weak = weak_from_this()](const std::error_code& ec) {
    const auto self = weak.lock();
    if (!self) return;
    self->idle_watched_ = false;
    if (ec || !self->active_) return;
    self->CloseIdle();
    self->WatchIdle();
  });
}

void ServerSocket::CloseIdle() {
  const auto now = std::chrono::steady_clock::now();
  const auto clients = clients_;  // each close may prune the list
  for (const auto& c : clients) {
    if (!c->open_) continue;
    // A client this side stopped reading may be sending all along.
    if (c->bytes_from_ != c->idle_seen_bytes_ || c->Paused() || c->reading_held_) {
      c->idle_seen_bytes_ = c->bytes_from_;
      c->idle_heard_ = now;
      continue;
    }
    if (now - c->idle_heard_ < rules_.idle) continue;
    ++closed_idle_;
    events_.ClientIdle(*c);
    c->Close();
  }
}

}  // namespace ostrel::io
