// The configurator's stream channel against the real ostrel: a trace asked
// for one entry's port, its end when the service goes, and the service's
// stream places given back when the window stops.
#include "control/control_stream.h"
#include "loopback.h"
#include "ostrel_process.h"
#include "threaded_stream_channel.h"
#include "trace/trace_event.h"
#include "wake_loop.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace ostrel::test {
namespace {

using configurator::ThreadedStreamChannel;
using platform::CallOutcome;
using platform::CallResult;

// Runs a threaded stream channel against a live service process and checks which trace lines
// arrive and how a stream ends. SetUp starts the service with two entries on four distinct ports
// and points RUNTIME_DIRECTORY at its runtime folder. A test opens a trace with TraceOf, sends
// bytes through the entry's sockets, and calls Pump, which waits on the wake loop and lets the
// channel deliver to the callbacks. These callbacks only record into the test's locals, which
// Pump's condition then reads.
ThreadedStreamChannel::Transport ServiceTransport() { return &platform::StreamService; }

control::Request TraceOf(std::uint16_t port) { return {"trace", {{"ports", {port}}}}; }

// Two raw TCP entries, each with a device and a server connected.
class StreamChannelServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* port : {&first_, &first_server_, &second_, &second_server_}) {
      // Draws again while the port repeats one already taken, so that the two entries and their
      // two servers never share a number.
      do {
        *port = FreePort();
      } while (std::count(ports_.begin(), ports_.end(), *port) > 0);
      ports_.push_back(*port);
    }
    service_.emplace(dir_, std::to_string(first_) + ";0;2;" + std::to_string(first_server_) + ";;\r\n" +
                               std::to_string(second_) + ";0;2;" + std::to_string(second_server_) + ";;\r\n");
    service_->Start();
    ASSERT_TRUE(service_->WaitUntilRunning());
    ::setenv("RUNTIME_DIRECTORY", service_->RuntimeFolder().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("RUNTIME_DIRECTORY"); }

  // Delivers on the loop until done says so or the time is up.
  bool Pump(ThreadedStreamChannel& channel, const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // The limit covers the whole call, while each wait lasts at most 50 ms, so the condition and
    // the deadline are looked at again even if no wake comes.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
      loop_.WaitForWake(50ms);
      channel.Deliver();
    }
    // Asked once more after the loop, so a condition met by the last delivery counts even when the
    // time has run out.
    return done();
  }

  TempDir dir_;
  std::vector<std::uint16_t> ports_;
  std::uint16_t first_ = 0, first_server_ = 0, second_ = 0, second_server_ = 0;
  // Optional because the table text needs the ports, which are not picked until SetUp. Declared
  // after dir_, so the process object is destroyed before the folder it was given.
  std::optional<OstrelProcess> service_;
  WakeLoop loop_;
};

// A line that does not decode fails the test but is skipped, so the result holds the decodable
// events in their order and the caller can go on checking them.
std::vector<trace::Event> Decoded(const std::vector<std::string>& lines) {
  std::vector<trace::Event> events;
  for (const auto& line : lines) {
    std::string error;
    auto event = trace::DecodeEvent(line, error);
    EXPECT_TRUE(event) << error << ": " << line;
    if (event) events.push_back(*event);
  }
  return events;
}

TEST_F(StreamChannelServiceTest, TheTraceOfOnePortBringsThatEntrysChunksOnly) {
  TcpClient device(first_), server(first_server_), other_device(second_), other_server(second_server_);
  WaitUntilAccepted(first_);
  WaitUntilAccepted(second_);
  // Declared before the channel, so they are destroyed after it: its callbacks write to both by
  // reference.
  std::vector<std::string> lines;
  std::optional<CallResult> ended;
  ThreadedStreamChannel channel(ServiceTransport(), loop_.Waker());
  channel.Open(TraceOf(first_), 5s,
               {[&](std::vector<std::string> batch, std::size_t) { lines.insert(lines.end(), batch.begin(), batch.end()); },
                [&](const CallResult& result) { ended = result; }});
  // The trace is attached once a probe of the traced entry shows; the other
  // entry's chunks, sent before each probe, must never show.
  for (int i = 0; i < 100 && lines.empty(); ++i) {
    // Receiving "other" at the far end first proves that this chunk has already passed through the
    // service when the probe is sent.
    other_device.Send("other");
    ASSERT_EQ(other_server.Receive(5), "other");
    device.Send("probe");
    ASSERT_EQ(server.Receive(5), "probe");
    Pump(channel, [&] { return !lines.empty(); }, 100ms);
  }
  ASSERT_FALSE(lines.empty()) << (ended ? ended->message : "");
  other_device.Send("other");
  ASSERT_EQ(other_server.Receive(5), "other");
  device.Send("hello");
  ASSERT_EQ(server.Receive(5), "hello");
  server.Send("answer");
  ASSERT_EQ(device.Receive(6), "answer");
  // "answer" is the last thing sent, so once it is the newest event the earlier chunks are in the
  // list too, and the loop below checks the complete set.
  ASSERT_TRUE(Pump(channel, [&] {
    const auto events = Decoded(lines);
    return !events.empty() && std::get<trace::Chunk>(events.back().body).bytes == trace::Bytes{'a', 'n', 's', 'w', 'e', 'r'};
  }));
  for (const auto& event : Decoded(lines)) {
    EXPECT_EQ(event.port, first_);
    EXPECT_EQ(event.entry, 1u);
    const auto& chunk = std::get<trace::Chunk>(event.body);
    EXPECT_NE(chunk.bytes, (trace::Bytes{'o', 't', 'h', 'e', 'r'}));
  }
  // The stream is still open here; no end may be reported while the service runs.
  EXPECT_FALSE(ended);
}

TEST_F(StreamChannelServiceTest, AStreamEndsWhenTheServiceGoes) {
  std::optional<CallResult> ended;
  ThreadedStreamChannel channel(ServiceTransport(), loop_.Waker());
  TcpClient device(first_), server(first_server_);
  WaitUntilAccepted(first_);
  bool traced = false;
  channel.Open(TraceOf(first_), 5s,
               {[&](std::vector<std::string>, std::size_t) { traced = true; }, [&](const CallResult& r) { ended = r; }});
  // Bytes sent before the trace is attached do not show in it, so a byte is sent each round until
  // the first line arrives.
  for (int i = 0; i < 100 && !traced; ++i) {
    device.Send("p");
    server.Receive(1, 1s);
    Pump(channel, [&] { return traced; }, 100ms);
  }
  ASSERT_TRUE(traced);
  EXPECT_EQ(service_->Stop(), 0);
  ASSERT_TRUE(Pump(channel, [&] { return ended.has_value(); }));
  // A stream that was already running ends as kFailed; kNotRunning is what the next test expects
  // when the service is gone before the stream opens.
  EXPECT_EQ(ended->outcome, CallOutcome::kFailed);
  EXPECT_NE(ended->message.find("closed the trace"), std::string::npos) << ended->message;
}

TEST_F(StreamChannelServiceTest, NoServiceEndsTheStreamAtOnce) {
  EXPECT_EQ(service_->Stop(), 0);
  std::optional<CallResult> ended;
  bool lines = false;
  ThreadedStreamChannel channel(ServiceTransport(), loop_.Waker());
  channel.Open(TraceOf(first_), 5s,
               {[&](std::vector<std::string>, std::size_t) { lines = true; }, [&](const CallResult& r) { ended = r; }});
  ASSERT_TRUE(Pump(channel, [&] { return ended.has_value(); }, 3s));
  EXPECT_EQ(ended->outcome, CallOutcome::kNotRunning) << ended->message;
  EXPECT_FALSE(lines);
}

// The service allows a few streams at once; windows opened and closed one
// after another more often than that must each get theirs.
TEST_F(StreamChannelServiceTest, AStoppedStreamGivesItsPlaceBack) {
  TcpClient device(first_), server(first_server_);
  WaitUntilAccepted(first_);
  for (int round = 0; round < 12; ++round) {
    bool traced = false;
    std::optional<CallResult> ended;
    ThreadedStreamChannel channel(ServiceTransport(), loop_.Waker());
    channel.Open(TraceOf(first_), 5s,
                 {[&](std::vector<std::string>, std::size_t) { traced = true; }, [&](const CallResult& r) { ended = r; }});
    // Leaves early on an end as well, so a refused stream fails at once with its message instead
    // of using up the 100 tries.
    for (int i = 0; i < 100 && !traced && !ended; ++i) {
      device.Send("p");
      server.Receive(1, 1s);
      Pump(channel, [&] { return traced || ended.has_value(); }, 100ms);
    }
    ASSERT_TRUE(traced) << "round " << round << ": " << (ended ? ended->message : "no end");
    // Stopped while the trace is still running, so the place must come back through the client's
    // side closing, not through the service ending the stream.
    channel.Stop();
  }
}

}  // namespace
}  // namespace ostrel::test
