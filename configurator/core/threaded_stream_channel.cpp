#include "threaded_stream_channel.h"

#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace ostrel::configurator {

// What one stream's worker and the window share. The worker keeps it alive
// on its own after the channel has let go of it, until its stream ends.
struct ThreadedStreamChannel::Stream {
  std::mutex mutex;
  std::deque<std::string> lines;
  std::size_t skipped = 0;
  std::optional<platform::CallResult> ended;
  bool stopped = false;
  // Whether a wake is out that Deliver has not answered yet: one per batch.
  bool woken = false;

  void Run(const Transport& transport, const Wake& wake, std::size_t max_waiting, const control::Request& request,
           std::chrono::milliseconds answer_deadline) {
    const auto on_line = [&](std::string_view line) {
      const std::lock_guard lock(mutex);
      if (stopped) return;
      lines.emplace_back(line);
      if (lines.size() > max_waiting) {
        lines.pop_front();
        ++skipped;
      }
      WakeLocked(wake);
    };
    const auto stop = [this] {
      const std::lock_guard lock(mutex);
      return stopped;
    };
    platform::CallResult result = transport(request, answer_deadline, on_line, stop);
    const std::lock_guard lock(mutex);
    if (stopped) return;
    ended = std::move(result);
    WakeLocked(wake);
  }

  // Under the lock, so that no wake comes after Stop.
  void WakeLocked(const Wake& wake) {
    if (woken) return;
    woken = true;
    wake();
  }
};

ThreadedStreamChannel::ThreadedStreamChannel(Transport transport, Wake wake, std::size_t max_waiting)
    : transport_(std::move(transport)), wake_(std::move(wake)), max_waiting_(max_waiting) {}

ThreadedStreamChannel::~ThreadedStreamChannel() { Stop(); }

void ThreadedStreamChannel::Open(control::Request request, std::chrono::milliseconds answer_deadline,
                                 StreamHandlers handlers) {
  Stop();
  stream_ = std::make_shared<Stream>();
  handlers_ = std::move(handlers);
  // The worker holds copies: the channel may go while it runs.
  std::thread([stream = stream_, transport = transport_, wake = wake_, max_waiting = max_waiting_,
               request = std::move(request), answer_deadline] {
    stream->Run(transport, wake, max_waiting, request, answer_deadline);
  }).detach();
}

void ThreadedStreamChannel::Stop() {
  if (!stream_) return;
  {
    const std::lock_guard lock(stream_->mutex);
    stream_->stopped = true;
    stream_->lines.clear();
  }
  stream_.reset();
  handlers_ = {};
}

void ThreadedStreamChannel::Deliver() {
  const std::shared_ptr<Stream> stream = stream_;
  if (!stream) return;
  std::vector<std::string> lines;
  std::size_t skipped = 0;
  std::optional<platform::CallResult> ended;
  {
    const std::lock_guard lock(stream->mutex);
    lines.assign(std::make_move_iterator(stream->lines.begin()), std::make_move_iterator(stream->lines.end()));
    stream->lines.clear();
    skipped = std::exchange(stream->skipped, 0);
    ended = std::move(stream->ended);
    stream->ended.reset();
    stream->woken = false;
  }
  // Outside the lock, with the handlers held here: a handler may stop the
  // stream or open another, whose handlers these are not.
  const StreamHandlers handlers = handlers_;
  if ((!lines.empty() || skipped > 0) && handlers.lines) handlers.lines(std::move(lines), skipped);
  if (!ended || stream_ != stream) return;
  stream_.reset();
  handlers_ = {};
  if (handlers.ended) handlers.ended(*ended);
}

}  // namespace ostrel::configurator
