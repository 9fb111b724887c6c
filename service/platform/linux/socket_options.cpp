#include "platform/socket_options.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace ostrel::platform {

namespace {

// A silent peer is probed after a minute, then every 10 s; five missed
// answers close the connection: a dead peer is gone within two minutes.
constexpr int kKeepIdleSeconds = 60;
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepProbes = 5;

}  // namespace

void PrepareListener(asio::ip::tcp::acceptor& acceptor) {
  // On Linux SO_REUSEADDR only lifts the TIME_WAIT wait; a live listener on
  // the same port still makes bind fail.
  acceptor.set_option(asio::socket_base::reuse_address(true));
}

void TuneConnection(asio::ip::tcp::socket& socket) {
  std::error_code ec;
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  socket.set_option(asio::socket_base::keep_alive(true), ec);
  const int fd = socket.native_handle();
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
}

std::size_t BytesNotYetTaken(asio::ip::tcp::socket& socket) {
  // Sent and not yet acknowledged, or not yet sent at all.
  int queued = 0;
  if (::ioctl(socket.native_handle(), SIOCOUTQ, &queued) != 0) return 0;
  return queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

}  // namespace ostrel::platform
