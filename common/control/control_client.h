// The client's side of the control channel, for `ostrel /status` and the
// like: one request, its answer, within a time limit. Blocking: the command
// does nothing else meanwhile.
#pragma once

#include "control/protocol.h"

#include <chrono>
#include <string>

namespace ostrel::platform {

enum class CallOutcome {
  kAnswered,      // answer holds the service's answer, an error answer included
  kNotRunning,    // no channel, or nobody answers on it
  kAccessDenied,  // the system or the service refused this caller
  kFailed,        // the channel broke, or the answer did not come in time
};

struct CallResult {
  CallOutcome outcome;
  control::Answer answer;  // when answered
  std::string message;     // why not, for the operator
};

CallResult CallService(const control::Request& request, std::chrono::milliseconds timeout);

}  // namespace ostrel::platform
