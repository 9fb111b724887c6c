// The configurator's side of the running service's control channel: a
// request goes out, and its completion comes back later on the front end's
// own event loop, so that a slow or absent service never holds the window.
#pragma once

#include "control/protocol.h"
#include "control/control_client.h"

#include <chrono>
#include <functional>

namespace ostrel::configurator {

class ServiceChannel {
 public:
  using Completion = std::function<void(const ostrel::platform::CallResult&)>;

  virtual ~ServiceChannel() = default;
  // Sends request; done runs on the front end's thread once the answer is
  // in, or once the deadline has passed without one. Requests are answered
  // in the order sent.
  virtual void Send(ostrel::control::Request request, std::chrono::milliseconds deadline, Completion done) = 0;
};

}  // namespace ostrel::configurator
