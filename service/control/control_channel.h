// The local channel on which the running service answers `ostrel /status`
// and the configurators: a Unix socket on Linux, a named pipe on Windows.
// Each platform decides where it lives and who may use it; the connections
// it accepts are served by the portable control::ControlServer.
#pragma once

#include "control/control_server.h"

#include <asio/io_context.hpp>

#include <memory>
#include <string>
#include <variant>

namespace ostrel::platform {

class ControlChannel {
 public:
  virtual ~ControlChannel() = default;
  // Where clients find it: a socket's path, a pipe's name.
  virtual std::string Address() const = 0;
  // What the operator should hear of how it was opened (a stranger's
  // socket removed from its place), in UTF-8; empty when nothing.
  virtual std::string Remark() const { return {}; }
};

// Opens the channel on io, its connections served by server, or says why
// the service runs without one (another instance has it, no place for it).
// The channel stops accepting when it is destroyed; server outlives it.
std::variant<std::unique_ptr<ControlChannel>, std::string> OpenControlChannel(asio::io_context& io,
                                                                               control::ControlServer& server);

}  // namespace ostrel::platform
