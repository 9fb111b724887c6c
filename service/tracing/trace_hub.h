// Where the relay and the gateway hand what passes to whoever traces it.
// With nobody tracing, a caller's whole cost is Active(): one test of a
// flag, made before anything of the event is built. With readers, each has
// a bounded queue: a reader that falls behind loses events, counted, and
// is told how many the next time it reads; nothing waits for it.
#pragma once

#include "trace/trace_event.h"

#include <asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::tracing {

// What one reader asked to see.
struct TraceFilter {
  std::vector<std::uint16_t> ports;  // the entries of these incoming ports; empty: all
  bool writes_only = false;          // gateway transactions that are not reads, only

  bool Admits(const trace::Event& event) const;
};

// Lines that wait for a reader at most: some thousands of events, as much
// as a socket's buffer holds a few times over.
inline constexpr std::size_t kReaderQueueBytes = 1024 * 1024;
// Bytes of one chunk carried in its event; the event says how long it was.
inline constexpr std::size_t kChunkBytesTraced = 2048;

class TraceHub;

class TraceReader {
 public:
  ~TraceReader();
  TraceReader(const TraceReader&) = delete;
  TraceReader& operator=(const TraceReader&) = delete;

  // Calls ready once, posted to the io_context, when Take has lines.
  void WhenReady(std::function<void()> ready);
  // The lines waiting, each with its "\n", and a missed event after them if
  // some were lost since the last Take.
  std::string Take();

 private:
  friend class TraceHub;
  TraceReader(TraceHub& hub, TraceFilter filter) : hub_(&hub), filter_(std::move(filter)) {}
  void Offer(const std::string& line, std::int64_t now_us);
  void Notify();

  TraceHub* hub_;
  TraceFilter filter_;
  std::string waiting_;
  std::uint64_t missed_ = 0;
  std::function<void()> ready_;
};

class TraceHub {
 public:
  explicit TraceHub(asio::io_context& io, std::size_t queue_bytes = kReaderQueueBytes)
      : io_(io), queue_bytes_(queue_bytes) {}
  ~TraceHub();
  TraceHub(const TraceHub&) = delete;
  TraceHub& operator=(const TraceHub&) = delete;

  // Whether anyone traces. Callers test it before they build an event.
  bool Active() const noexcept { return active_; }
  // The same, for callers that keep a pointer to it and test it alone.
  const bool& ActiveFlag() const noexcept { return active_; }
  // What such callers point at when nobody can trace them.
  static const bool& Never() noexcept {
    static const bool never = false;
    return never;
  }

  // Hands event to every reader whose filter admits it; its time is taken
  // now when it has none.
  void Publish(trace::Event event);

  std::unique_ptr<TraceReader> Open(TraceFilter filter);
  std::size_t Readers() const { return readers_.size(); }

  // Microseconds since 1970 UTC, now.
  static std::int64_t NowUs();

 private:
  friend class TraceReader;
  void Leave(TraceReader* reader);

  asio::io_context& io_;
  std::size_t queue_bytes_;
  std::vector<TraceReader*> readers_;
  bool active_ = false;
};

}  // namespace ostrel::tracing
