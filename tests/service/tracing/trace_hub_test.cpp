// The trace hub: who gets which event, and what a reader that falls behind
// is told.
#include "tracing/trace_hub.h"

#include "trace/trace_event.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::tracing {
namespace {

trace::Event Chunk(std::uint16_t port) {
  return {1, 1, port, trace::Chunk{trace::Direction::kIn, trace::Endpoint{"127.0.0.1", 1}, {0x01}, {}}};
}

trace::Event Transaction(std::uint16_t port, std::uint8_t function) {
  trace::Transaction t;
  t.request = {function, 0x00, 0x01, 0x00, 0x01};
  return {1, 2, port, t};
}

std::vector<trace::Event> Decoded(const std::string& lines) {
  std::vector<trace::Event> events;
  std::size_t start = 0;
  for (auto end = lines.find('\n'); end != std::string::npos; end = lines.find('\n', start)) {
    std::string error;
    auto event = trace::DecodeEvent(std::string_view(lines).substr(start, end - start), error);
    EXPECT_TRUE(event) << error;
    if (event) events.push_back(*event);
    start = end + 1;
  }
  return events;
}

TEST(TraceFilter, AdmitsByPortAndByWrite) {
  struct Case {
    const char* name;
    TraceFilter filter;
    trace::Event event;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"everything", {}, Chunk(4001), true},
      {"its port", {{4001, 502}}, Chunk(502), true},
      {"another port", {{4001}}, Chunk(4002), false},
      {"writes: a raw chunk", {{}, true}, Chunk(4001), false},
      {"writes: a read", {{}, true}, Transaction(502, 0x03), false},
      {"writes: a write", {{}, true}, Transaction(502, 0x06), true},
      {"writes: a write elsewhere", {{4001}, true}, Transaction(502, 0x10), false},
      {"missed always", {{4001}, true}, {1, 0, 0, trace::Missed{3}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.filter.Admits(c.event), c.admitted) << c.name;
}

TEST(TraceHub, IsActiveOnlyWhileSomeoneReads) {
  asio::io_context io;
  TraceHub hub(io);
  EXPECT_FALSE(hub.Active());
  auto first = hub.Open({});
  auto second = hub.Open({});
  EXPECT_TRUE(hub.Active());
  first.reset();
  EXPECT_TRUE(hub.Active());
  second.reset();
  EXPECT_FALSE(hub.Active());
}

TEST(TraceHub, ReadyIsPostedNeverCalledByThePublisher) {
  asio::io_context io;
  TraceHub hub(io);
  auto reader = hub.Open({});
  int ready = 0;
  reader->WhenReady([&] { ++ready; });
  hub.Publish(Chunk(4001));
  hub.Publish(Chunk(4001));
  EXPECT_EQ(ready, 0);
  io.poll();
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(Decoded(reader->Take()).size(), 2u);
}

// The missed count comes where the loss was, ahead of what came after it,
// and the queue never holds more than its bound.
TEST(TraceHub, AReaderBehindLosesEventsCountedInOrder) {
  asio::io_context io;
  const std::size_t line = trace::EncodeEvent(Chunk(4001)).size() + 1;
  TraceHub hub(io, 3 * line);
  auto reader = hub.Open({});
  for (int i = 0; i < 5; ++i) hub.Publish(Chunk(4001));
  auto events = Decoded(reader->Take());
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(std::get<trace::Missed>(events[3].body).count, 2u);
  // A long chunk that does not fit, then a short one that does.
  hub.Publish(Chunk(4001));
  auto long_chunk = Chunk(4002);
  std::get<trace::Chunk>(long_chunk.body).bytes.assign(3 * line, 0x55);
  hub.Publish(long_chunk);
  hub.Publish(Chunk(4003));
  events = Decoded(reader->Take());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].port, 4001);
  EXPECT_EQ(std::get<trace::Missed>(events[1].body).count, 1u);
  EXPECT_EQ(events[2].port, 4003);
  EXPECT_TRUE(Decoded(reader->Take()).empty());
}

TEST(TraceHub, AReaderLeftAfterTheHubIsHarmless) {
  std::unique_ptr<TraceReader> reader;
  {
    asio::io_context io;
    TraceHub hub(io);
    reader = hub.Open({});
  }
  EXPECT_TRUE(reader->Take().empty());
}

}  // namespace
}  // namespace ostrel::tracing
