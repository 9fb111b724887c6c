// Reading a client socket and waiting for its next bytes with no system
// call beyond the read itself and the reactor's epoll_wait.
//
// Asio's readiness wait (async_wait) tells the reactor to look at the
// descriptor afresh, one epoll_ctl per wait, in case bytes came while
// nobody waited. Asio keeps every socket registered edge-triggered for
// reading, so whatever arrives after the reactor last reported the socket
// raises a new edge, and a wait for it only has to join the reactor's
// queue. What a read leaves behind tells whether that holds: after a read
// that took all there was, bytes still left came later and raised their
// edge; but the peer's end of the stream may have come with its last bytes
// and raises none of its own. Linux says with each read what is left
// (TCP_INQ, which counts a pending end as one byte), so a read says whether
// the caller may wait: nothing is left, or more than that one byte is.
//
// Elsewhere the read says so after any short read and the wait is Asio's
// own, which looks again and so finds a pending end itself.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/version.hpp>

#include <cstddef>
#include <span>
#include <system_error>
#include <utility>

// The wait joins the reactor's queue through Asio's own internals, as they
// are in the release this was checked against; any other release takes
// Asio's public wait, one epoll_ctl more per chunk, until checked again.
#if defined(__linux__) && defined(ASIO_HAS_EPOLL) && !defined(ASIO_HAS_IO_URING_AS_DEFAULT) && ASIO_VERSION == 102201
#define OSTREL_DRAIN_BY_EDGE 1
#include <asio/detail/reactor.hpp>
#include <asio/detail/reactor_op.hpp>

#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace ostrel::io {

struct DrainRead {
  std::size_t bytes = 0;
  // Whatever is left will raise an edge of its own: WaitReadableAfterDrain
  // may follow. Otherwise read again.
  bool can_wait = false;
};

#if defined(OSTREL_DRAIN_BY_EDGE)

// Once per connection, before its first read. Without it (an old kernel)
// only a read that would block lets the caller wait, and each chunk costs
// one read more.
inline void PrepareDrainReads(asio::ip::tcp::socket& socket) {
  const int on = 1;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_INQ, &on, sizeof on);
}

// One read of at most buffer's size from a non-blocking socket; a read
// that would block or meets the end of the stream sets ec, as read_some.
inline DrainRead ReadSomeAndTellIfDry(asio::ip::tcp::socket& socket, std::span<std::byte> buffer,
                                      std::error_code& ec) {
  ec.clear();
  iovec part{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(socket.native_handle(), &message, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    ec = std::error_code(errno, asio::error::get_system_category());
    if (ec == std::errc::resource_unavailable_try_again) ec = asio::error::would_block;
    return {0, ec == asio::error::would_block};
  }
  if (n == 0 && buffer.size() > 0) {
    ec = asio::error::eof;
    return {};
  }
  DrainRead read{static_cast<std::size_t>(n), false};
  const bool took_all_there_was = read.bytes < buffer.size();
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_TCP && c->cmsg_type == TCP_CM_INQ) {
      int left = 0;
      std::memcpy(&left, CMSG_DATA(c), sizeof left);
      // One byte left may be an end of the stream that came before the read.
      read.can_wait = left == 0 || (took_all_there_was && left > 1);
    }
  }
  return read;
}

namespace socket_drain_detail {

// The socket's place in the reactor is a protected member of Asio's socket.
struct SocketAccess : asio::ip::tcp::socket {
  static auto& Implementation(asio::ip::tcp::socket& socket) {
    return (socket.*(&SocketAccess::impl_)).get_implementation();
  }
};

template <typename Handler>
class WaitOp final : public asio::detail::reactor_op {
 public:
  explicit WaitOp(Handler handler)
      : asio::detail::reactor_op(asio::error_code(), &Perform, &Complete), handler_(std::move(handler)) {}

  // Set once the reactor holds the operation: the reactor first tries an
  // operation before it queues it, and right after such a read that try
  // has nothing to find.
  bool queued = false;

 private:
  static status Perform(asio::detail::reactor_op* base) {
    return static_cast<WaitOp*>(base)->queued ? done : not_done;
  }

  static void Complete(void* owner, asio::detail::operation* base, const asio::error_code& /*ec*/,
                       std::size_t /*bytes*/) {
    std::unique_ptr<WaitOp> op(static_cast<WaitOp*>(base));
    if (owner == nullptr) return;  // the io_context is being destroyed
    Handler handler = std::move(op->handler_);
    const std::error_code ec = op->ec_;
    op.reset();
    handler(ec);
  }

  Handler handler_;
};

}  // namespace socket_drain_detail

// Calls handler once bytes (or the end of the stream) come, or with
// operation_aborted once the socket closes. Only right after a read that
// said the caller can wait, on the one thread that runs its io_context.
template <typename Handler>
void WaitReadableAfterDrain(asio::ip::tcp::socket& socket, Handler handler) {
  auto& impl = socket_drain_detail::SocketAccess::Implementation(socket);
  auto& reactor =
      asio::use_service<asio::detail::reactor>(asio::query(socket.get_executor(), asio::execution::context));
  auto* op = new socket_drain_detail::WaitOp<Handler>(std::move(handler));
  // Queued without a look at the descriptor: it completes at the next edge.
  reactor.start_op(asio::detail::reactor::read_op, impl.socket_, impl.reactor_data_, op,
                   /*is_continuation=*/true, /*allow_speculative=*/true);
  op->queued = true;
}

#else

inline void PrepareDrainReads(asio::ip::tcp::socket& /*socket*/) {}

inline DrainRead ReadSomeAndTellIfDry(asio::ip::tcp::socket& socket, std::span<std::byte> buffer,
                                      std::error_code& ec) {
  const std::size_t n = socket.read_some(asio::buffer(buffer.data(), buffer.size()), ec);
  if (ec) return {0, ec == asio::error::would_block || ec == asio::error::try_again};
  return {n, n < buffer.size()};
}

template <typename Handler>
void WaitReadableAfterDrain(asio::ip::tcp::socket& socket, Handler handler) {
  socket.async_wait(asio::ip::tcp::socket::wait_read, std::move(handler));
}

#endif

}  // namespace ostrel::io
