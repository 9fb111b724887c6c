// Cuts what a streaming answer's channel brings into lines, whichever
// channel brought them: the answer line first, then the stream's.
#pragma once

#include "control/control_client.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::platform {

class StreamLines {
 public:
  explicit StreamLines(std::function<void(std::string_view line)> on_line) : on_line_(std::move(on_line)) {}

  // Bytes read, in order. False once the answer said no or a line is longer
  // than any the service sends: the stream is over, Result says why.
  bool Add(std::string_view bytes);
  bool Answered() const { return answer_.has_value(); }
  // The answer line's result; kFailed with why when none came whole.
  CallResult Result() const;

 private:
  std::function<void(std::string_view)> on_line_;
  std::string text_;
  std::optional<CallResult> answer_;
  bool too_long_ = false;
};

}  // namespace ostrel::platform
