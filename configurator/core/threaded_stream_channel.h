// A stream channel whose blocking stream runs on a worker thread of its own,
// one per stream. The front end gives it a way to wake its event loop; on
// that loop it then calls Deliver, which hands over what came meanwhile.
#pragma once

#include "stream_channel.h"

#include <memory>
#include <string_view>

namespace ostrel::configurator {

class ThreadedStreamChannel : public StreamChannel {
 public:
  // One stream, blocking until stop says so or the stream ends: the
  // platform's StreamService.
  using Transport = std::function<platform::CallResult(
      const control::Request&, std::chrono::milliseconds answer_deadline,
      const std::function<void(std::string_view line)>& on_line, const std::function<bool()>& stop)>;
  // Called on the worker thread when the first line of a batch or the end is
  // in; it must only post to the front end's loop.
  using Wake = std::function<void()>;

  // Lines waiting for the loop beyond max_waiting lose the oldest first: a
  // loop that cannot keep up sees the newest and how many it missed.
  static constexpr std::size_t kMaxWaiting = 20000;

  ThreadedStreamChannel(Transport transport, Wake wake, std::size_t max_waiting = kMaxWaiting);
  // Stops the stream and returns at once; its worker ends within the
  // transport's stop poll and wakes nobody.
  ~ThreadedStreamChannel() override;
  ThreadedStreamChannel(const ThreadedStreamChannel&) = delete;
  ThreadedStreamChannel& operator=(const ThreadedStreamChannel&) = delete;

  void Open(control::Request request, std::chrono::milliseconds answer_deadline, StreamHandlers handlers) override;
  void Stop() override;
  // Runs the open stream's handlers with what came since the last call.
  void Deliver();

 private:
  struct Stream;
  Transport transport_;
  Wake wake_;
  std::size_t max_waiting_;
  std::shared_ptr<Stream> stream_;
  StreamHandlers handlers_;
};

}  // namespace ostrel::configurator
