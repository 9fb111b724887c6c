#include "threaded_service_channel.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace ostrel::configurator {

// What the window and the worker share. The worker keeps it alive on its own
// after the channel is gone, until its call in progress ends.
struct ThreadedServiceChannel::Shared {
  struct Call {
    ostrel::control::Request request;
    std::chrono::milliseconds deadline;
    Completion done;
  };
  struct Finished {
    Completion done;
    ostrel::platform::CallResult result;
  };

  Transport transport;
  Wake wake;
  std::mutex mutex;
  std::condition_variable work;
  std::deque<Call> calls;
  std::deque<Finished> finished;
  bool closing = false;

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [this] { return closing || !calls.empty(); });
      if (closing) return;
      Call call = std::move(calls.front());
      calls.pop_front();
      lock.unlock();
      ostrel::platform::CallResult result = transport(call.request, call.deadline);
      lock.lock();
      if (closing) return;
      finished.push_back({std::move(call.done), std::move(result)});
      // Under the lock, so that no wake comes after the channel is gone.
      wake();
    }
  }
};

ThreadedServiceChannel::ThreadedServiceChannel(Transport transport, Wake wake) : shared_(std::make_shared<Shared>()) {
  shared_->transport = std::move(transport);
  shared_->wake = std::move(wake);
  std::thread([shared = shared_] { shared->Run(); }).detach();
}

ThreadedServiceChannel::~ThreadedServiceChannel() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
    shared_->calls.clear();
    shared_->finished.clear();
  }
  shared_->work.notify_one();
}

void ThreadedServiceChannel::Send(ostrel::control::Request request, std::chrono::milliseconds deadline,
                                  Completion done) {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->calls.push_back({std::move(request), deadline, std::move(done)});
  }
  shared_->work.notify_one();
}

void ThreadedServiceChannel::DeliverCompletions() {
  std::deque<Shared::Finished> ready;
  {
    const std::lock_guard lock(shared_->mutex);
    ready.swap(shared_->finished);
  }
  // Run outside the lock: a completion may send the next request.
  for (auto& [done, result] : ready) done(result);
}

}  // namespace ostrel::configurator
