// A streaming request to the running service (a trace, a search for
// devices): one request, then the lines the service sends after its answer,
// until the front end stops it or the stream ends. Everything it hands over
// runs on the front end's own event loop, so that the window never waits.
#pragma once

#include "control/control_client.h"
#include "control/protocol.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ostrel::configurator {

struct StreamHandlers {
  // The lines that came since the last batch, in order, without their "\n";
  // skipped counts the lines before them that were lost because the loop
  // took them too slowly.
  std::function<void(std::vector<std::string> lines, std::size_t skipped)> lines;
  // Once, after the last batch: the answer's outcome (no service, access
  // denied, an error answer) or, for a stream that had begun, why it ended.
  std::function<void(const platform::CallResult& result)> ended;
};

class StreamChannel {
 public:
  virtual ~StreamChannel() = default;
  // Starts a stream, stopping the one open, if any. answer_deadline bounds
  // the wait for the answer line, not the stream.
  virtual void Open(control::Request request, std::chrono::milliseconds answer_deadline, StreamHandlers handlers) = 0;
  // Ends the open stream: none of its handlers runs after this.
  virtual void Stop() = 0;
};

}  // namespace ostrel::configurator
