// A service channel that makes its blocking calls on a worker thread of its
// own. The front end gives it a way to wake its event loop; on that loop it
// then calls DeliverCompletions, which runs the completions that are in.
#pragma once

#include "service_channel.h"

#include <memory>

namespace ostrel::configurator {

class ThreadedServiceChannel : public ServiceChannel {
 public:
  // One call, blocking for at most its deadline: the platform's client.
  using Transport =
      std::function<ostrel::platform::CallResult(const ostrel::control::Request&, std::chrono::milliseconds)>;
  // Called on the worker thread whenever a completion is ready; it must only
  // post to the front end's loop, never run the completion itself.
  using Wake = std::function<void()>;

  ThreadedServiceChannel(Transport transport, Wake wake);
  // Returns at once, even while a call is in progress: the worker finishes
  // that call by its deadline and ends; its completion never runs.
  ~ThreadedServiceChannel() override;
  ThreadedServiceChannel(const ThreadedServiceChannel&) = delete;
  ThreadedServiceChannel& operator=(const ThreadedServiceChannel&) = delete;

  void Send(ostrel::control::Request request, std::chrono::milliseconds deadline, Completion done) override;
  // Runs the completions of the calls finished so far, in order.
  void DeliverCompletions();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace ostrel::configurator
