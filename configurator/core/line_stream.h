// A request whose answer streams: lines come back, in batches, on the front
// end's own event loop until the service ends the stream, then its end with
// the call's result; or until the caller stops it.
#pragma once

#include "control/control_client.h"
#include "control/protocol.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ostrel::configurator {

struct LineStreamHandlers {
  // The lines since the last batch, without their "\n"; skipped counts
  // those before them that the loop took too slowly to keep.
  std::function<void(std::vector<std::string> lines, std::size_t skipped)> lines;
  // Once, after the last batch.
  std::function<void(const platform::CallResult& result)> ended;
};

class LineStream {
 public:
  virtual ~LineStream() = default;
  // The answer must come within answer_deadline; the lines that follow take
  // as long as they take.
  virtual void Open(control::Request request, std::chrono::milliseconds answer_deadline,
                    LineStreamHandlers handlers) = 0;
  // Ends the stream: no handler runs after this.
  virtual void Stop() = 0;
};

}  // namespace ostrel::configurator
