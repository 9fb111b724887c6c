// Cuts the bytes a control connection receives into request lines, holding
// at most one request's worth of bytes whatever the client sends. The reader
// knows nothing of sockets, so that it can be fed anything (fuzz/).
#pragma once

#include "control/protocol.h"

#include <cstddef>
#include <span>
#include <string>
#include <variant>

namespace ostrel::control {

class RequestReader {
 public:
  // Nothing to do until more bytes arrive.
  struct NeedMore {};
  // The connection cannot go on: the error is answered, then it closes,
  // since the next line boundary cannot be trusted.
  struct Fatal {
    Error error;
  };
  // One line that parsed (Request) or did not (Error, and the connection
  // may go on with the next line).
  using Next = std::variant<NeedMore, Request, Error, Fatal>;

  // Takes the bytes received; returns how many it took. Call Take until it
  // gives NeedMore before feeding again: a line waits there whole.
  std::size_t Feed(std::span<const char> bytes);
  // The next line, if a whole one has arrived.
  Next Take();

  // Bytes held, never more than kMaxRequestBytes + 1.
  std::size_t Held() const { return buffer_.size(); }

 private:
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no "\n"
};

}  // namespace ostrel::control
