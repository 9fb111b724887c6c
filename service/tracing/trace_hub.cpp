#include "tracing/trace_hub.h"

#include "trace/trace_text.h"

#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace ostrel::tracing {

bool TraceFilter::Admits(const trace::Event& event) const {
  if (std::holds_alternative<trace::Missed>(event.body)) return true;
  if (!ports.empty() && std::find(ports.begin(), ports.end(), event.port) == ports.end()) return false;
  return !writes_only || trace::IsWrite(event);
}

TraceReader::~TraceReader() {
  if (hub_ != nullptr) hub_->Leave(this);
}

void TraceReader::WhenReady(std::function<void()> ready) {
  ready_ = std::move(ready);
  if (!waiting_.empty() || missed_ > 0) Notify();
}

std::string TraceReader::Take() {
  std::string lines = std::exchange(waiting_, {});
  if (missed_ > 0) {
    lines += trace::EncodeEvent({TraceHub::NowUs(), 0, 0, trace::Missed{missed_}});
    lines += '\n';
    missed_ = 0;
  }
  return lines;
}

void TraceReader::Offer(const std::string& line, std::int64_t now_us) {
  if (hub_ == nullptr) return;
  if (waiting_.size() + line.size() > hub_->queue_bytes_) {
    ++missed_;
    return;
  }
  // Said where the loss happened, before what came after it.
  if (missed_ > 0) {
    waiting_ += trace::EncodeEvent({now_us, 0, 0, trace::Missed{std::exchange(missed_, 0)}});
    waiting_ += '\n';
  }
  waiting_ += line;
  Notify();
}

void TraceReader::Notify() {
  if (!ready_ || hub_ == nullptr) return;
  // Posted: the relay that published never runs the reader's write.
  asio::post(hub_->io_, std::exchange(ready_, {}));
}

TraceHub::~TraceHub() {
  for (TraceReader* reader : readers_) reader->hub_ = nullptr;
}

std::int64_t TraceHub::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void TraceHub::Publish(trace::Event event) {
  if (event.time_us == 0) event.time_us = NowUs();
  std::string line;
  for (TraceReader* reader : readers_) {
    if (!reader->filter_.Admits(event)) continue;
    if (line.empty()) line = trace::EncodeEvent(event) + '\n';
    reader->Offer(line, event.time_us);
  }
}

std::unique_ptr<TraceReader> TraceHub::Open(TraceFilter filter) {
  std::unique_ptr<TraceReader> reader(new TraceReader(*this, std::move(filter)));
  readers_.push_back(reader.get());
  active_ = true;
  return reader;
}

void TraceHub::Leave(TraceReader* reader) {
  std::erase(readers_, reader);
  active_ = !readers_.empty();
}

}  // namespace ostrel::tracing
