// The Target field of a TCP entry: the server side's port, then, after
// commas, the options of both listening ports (listener_options.h):
//
//     <port>[,<option>]...      5002   5002,allow=10.1.2.0/24,server-bind=127.0.0.1
//
// A plain option names the entry's incoming port (the device side), the same
// option with the prefix "server-" the server side's port. The port is read
// with the integer-text rule, as it always was: a Target without a comma is
// exactly the number it was before. Options that do not parse fail the
// Target as a whole, with the reasons of line_settings.h.
#pragma once

#include "line_settings.h"
#include "listener_options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct TcpTarget {
  // What the integer-text rule makes of the port's text: 0 when it does not
  // read, as before; whether that is a port is the reader's to judge.
  std::int32_t port = 0;
  ListenerOptions device{};  // the entry's incoming port
  ListenerOptions server{};  // the server side's port

  bool operator==(const TcpTarget&) const = default;
};

struct TcpTargetParse {
  // The port is known even when the options are not.
  TcpTarget target;
  std::optional<LineSettingsError> error;

  bool ok() const { return !error; }
};

TcpTargetParse ParseTcpTarget(std::string_view text);

// The port's text: everything before the first comma.
std::string_view TcpPortTextOf(std::string_view text);

// The port and the options given, device side first, each side in the
// order of listener_options.h. Parses back to the same.
std::string PrintTcpTarget(const TcpTarget& target);

}  // namespace ostrel
