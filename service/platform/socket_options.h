// Socket options whose spelling differs between platforms.
#pragma once

#include <asio/ip/tcp.hpp>

#include <cstddef>

namespace ostrel::platform {

// Before bind: a stopped service can bind its ports again at once, while a
// second listener on a port already in use still fails.
void PrepareListener(asio::ip::tcp::acceptor& acceptor);

// On every accepted connection: no Nagle delay, and keepalive probes that find
// a dead peer within a few minutes.
void TuneConnection(asio::ip::tcp::socket& socket);

// Bytes handed to the system for this connection that the peer has not yet
// taken. Where the system does not tell, 0: a send that completed counts as
// taken.
std::size_t BytesNotYetTaken(asio::ip::tcp::socket& socket);

}  // namespace ostrel::platform
