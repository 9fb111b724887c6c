#include "platform/socket_options.h"

#include <asio/error.hpp>

#include <winsock2.h>

#include <mstcpip.h>
#include <system_error>

namespace ostrel::platform {

namespace {

// A silent peer is probed after a minute, then every 6 s; Windows gives up
// after ten missed answers, so a dead peer is gone within two minutes.
constexpr ULONG kKeepIdleMs = 60'000;
constexpr ULONG kKeepIntervalMs = 6'000;

}  // namespace

void PrepareListener(asio::ip::tcp::acceptor& acceptor) {
  // Windows lets a socket with SO_REUSEADDR bind a port that another program
  // is listening on and take its connections. The exclusive flag refuses
  // that, and a port whose connections linger in TIME_WAIT binds anyway.
  BOOL exclusive = TRUE;
  if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive) == SOCKET_ERROR) {
    throw std::system_error(WSAGetLastError(), asio::error::get_system_category(), "SO_EXCLUSIVEADDRUSE");
  }
}

void TuneConnection(asio::ip::tcp::socket& socket) {
  std::error_code ec;
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  tcp_keepalive keepalive{};
  keepalive.onoff = 1;
  keepalive.keepalivetime = kKeepIdleMs;
  keepalive.keepaliveinterval = kKeepIntervalMs;
  DWORD returned = 0;
  WSAIoctl(socket.native_handle(), SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned, nullptr,
           nullptr);
}

std::size_t BytesNotYetTaken(asio::ip::tcp::socket&) {
  // Winsock tells nothing of the kind; a completed send counts as taken.
  return 0;
}

}  // namespace ostrel::platform
