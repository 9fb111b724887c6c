// The configurator's stream channel over a scripted stream: what reaches the
// front end's loop, when, and what never does after a stop.
#include "threaded_stream_channel.h"

#include "wake_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using configurator::StreamHandlers;
using configurator::ThreadedStreamChannel;
using platform::CallOutcome;
using platform::CallResult;

// A stream that sends `count` numbered lines, then either ends with `end`
// or runs until stopped.
struct Script {
  // Leaving out the result makes a stream that stays open after its lines until it is told to
  // stop.
  explicit Script(int lines, std::optional<CallResult> result = std::nullopt) : count(lines), end(std::move(result)) {}

  int count = 0;
  std::optional<CallResult> end;
  // The stream sets these three while the test's thread polls them, hence the atomics.
  std::atomic<int> sent{0};
  std::atomic<bool> stop_seen{false};
  // Set last, so that once it reads true, sent and stop_seen have their final values too.
  std::atomic<bool> done{false};

  // The returned function keeps a pointer to this Script. The stream can outlive the channel, so
  // the Script has to live until the function is done.
  ThreadedStreamChannel::Transport Transport() {
    return [this](const control::Request&, std::chrono::milliseconds, const auto& on_line, const auto& stop) {
      for (int i = 0; i < count; ++i) {
        on_line("line " + std::to_string(i));
        ++sent;
      }
      CallResult result{CallOutcome::kFailed, {}, "stopped"};
      // A stream with a scripted end does not ask for a stop at all, so stop_seen stays false for
      // it.
      if (end) {
        result = *end;
      } else {
        // Bounded: a stream nobody stops is a failing test, not a hang.
        for (int i = 0; i < 500 && !stop(); ++i) std::this_thread::sleep_for(10ms);
        // Asked again after the loop, because the loop also ends after 500 rounds of 10 ms. In
        // that case the value stays false and the test fails.
        stop_seen = stop();
      }
      done = true;
      return result;
    };
  }
  // Waits up to 5 s and returns whether the stream really finished, so callers must assert the
  // result.
  bool WaitDone() {
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(10ms);
    return done;
  }
};

// Records what the handlers receive. The fields are plain because the channel calls the handlers
// from Deliver, on the test's thread. The handlers point back to this object, so it must not move
// while a stream is open.
struct Seen {
  std::vector<std::string> lines;
  std::size_t skipped = 0;
  int batches = 0;
  std::vector<CallResult> ended;

  StreamHandlers Handlers() {
    return {[this](std::vector<std::string> batch, std::size_t lost) {
              ++batches;
              skipped += lost;
              lines.insert(lines.end(), batch.begin(), batch.end());
            },
            [this](const CallResult& result) { ended.push_back(result); }};
  }
};

std::vector<std::string> Numbered(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i < to; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

TEST(StreamChannelTest, LinesWaitForTheLoopAndComeAsOneBatchWithOneWake) {
  Script script(1000);
  WakeLoop loop;
  Seen seen;
  ThreadedStreamChannel channel(script.Transport(), loop.Waker());
  channel.Open({"trace"}, 1s, seen.Handlers());
  ASSERT_TRUE(loop.WaitForWake(5s));
  // sent grows only after on_line has returned, so 1000 means that the channel holds all the
  // lines, not just the first one that caused the wake.
  for (int i = 0; i < 500 && script.sent < 1000; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(script.sent, 1000);
  // A thousand lines, one wake: the loop is not asked again before it took them.
  EXPECT_EQ(loop.Wakes(), 1);
  EXPECT_TRUE(seen.lines.empty());
  channel.Deliver();
  EXPECT_EQ(seen.batches, 1);
  EXPECT_EQ(seen.lines, Numbered(0, 1000));
  EXPECT_EQ(seen.skipped, 0u);
  EXPECT_TRUE(seen.ended.empty());
  // With nothing waiting, a further delivery must not call the handler with an empty batch.
  channel.Deliver();
  EXPECT_EQ(seen.batches, 1);
}

TEST(StreamChannelTest, ASlowLoopGetsTheNewestLinesAndTheCountOfTheRest) {
  Script script(1000, CallResult{CallOutcome::kFailed, {}, "the service closed the trace"});
  WakeLoop loop;
  Seen seen;
  // The last argument bounds the waiting lines to 100. Of 1000 lines the oldest 900 are dropped
  // and only counted.
  ThreadedStreamChannel channel(script.Transport(), loop.Waker(), 100);
  channel.Open({"trace"}, 1s, seen.Handlers());
  // Delivering before the stream is done could split the lines over several batches, and then
  // fewer would be dropped.
  ASSERT_TRUE(script.WaitDone());
  channel.Deliver();
  EXPECT_EQ(seen.lines, Numbered(900, 1000));
  EXPECT_EQ(seen.skipped, 900u);
}

TEST(StreamChannelTest, TheEndComesOnceAfterTheLastLines) {
  const CallResult end{CallOutcome::kFailed, {}, "the service closed the trace"};
  Script script(3, end);
  WakeLoop loop;
  std::vector<std::string> order;
  ThreadedStreamChannel channel(script.Transport(), loop.Waker());
  channel.Open({"trace"}, 1s,
               {[&](std::vector<std::string> lines, std::size_t) { order.insert(order.end(), lines.begin(), lines.end()); },
                [&](const CallResult& result) { order.push_back("end: " + result.message); }});
  ASSERT_TRUE(script.WaitDone());
  ASSERT_TRUE(loop.WaitForWake(5s));
  channel.Deliver();
  // The second delivery shows that the end is reported once and not on each call.
  channel.Deliver();
  EXPECT_EQ(order, (std::vector<std::string>{"line 0", "line 1", "line 2", "end: the service closed the trace"}));
}

TEST(StreamChannelTest, NothingRunsAfterAStopAndTheStreamHearsIt) {
  Script script(5);
  WakeLoop loop;
  Seen seen;
  ThreadedStreamChannel channel(script.Transport(), loop.Waker());
  channel.Open({"trace"}, 1s, seen.Handlers());
  ASSERT_TRUE(loop.WaitForWake(5s));
  // At least the first line is waiting undelivered here. The stop has to discard what waits as
  // well as end the stream.
  channel.Stop();
  ASSERT_TRUE(script.WaitDone());
  EXPECT_TRUE(script.stop_seen);
  channel.Deliver();
  EXPECT_TRUE(seen.lines.empty());
  EXPECT_TRUE(seen.ended.empty());
  // The stopped stream also returns a result, and this must not wake the loop.
  EXPECT_FALSE(loop.WaitForWake(100ms));
}

TEST(StreamChannelTest, OpeningAgainStopsTheFirstStream) {
  Script first(2);
  Script second(2, CallResult{CallOutcome::kNotRunning, {}, "the service does not run"});
  WakeLoop loop;
  Seen seen_first, seen_second;
  // The channel gets a single transport, which looks up the script through this pointer each time
  // a stream is opened.
  Script* next = &first;
  ThreadedStreamChannel channel(
      [&next](const control::Request& r, std::chrono::milliseconds d, const auto& on_line, const auto& stop) {
        return next->Transport()(r, d, on_line, stop);
      },
      loop.Waker());
  channel.Open({"trace"}, 1s, seen_first.Handlers());
  // The wake proves that the first stream has already picked its script, so changing the pointer
  // afterwards cannot redirect it.
  ASSERT_TRUE(loop.WaitForWake(5s));
  next = &second;
  channel.Open({"trace"}, 1s, seen_second.Handlers());
  ASSERT_TRUE(first.WaitDone());
  // Nobody called Stop: the second Open alone must have ended the first stream.
  EXPECT_TRUE(first.stop_seen);
  ASSERT_TRUE(second.WaitDone());
  channel.Deliver();
  // The lines of the first stream were waiting when the second one opened. They must be dropped,
  // not passed to either set of handlers.
  EXPECT_TRUE(seen_first.lines.empty());
  EXPECT_TRUE(seen_first.ended.empty());
  EXPECT_EQ(seen_second.lines, Numbered(0, 2));
  ASSERT_EQ(seen_second.ended.size(), 1u);
  EXPECT_EQ(seen_second.ended[0].outcome, CallOutcome::kNotRunning);
}

TEST(StreamChannelTest, AHandlerMayStopTheStreamWhoseLinesItTakes) {
  Script script(4, CallResult{CallOutcome::kFailed, {}, "ended"});
  WakeLoop loop;
  int ended = 0;
  std::vector<std::string> lines;
  ThreadedStreamChannel channel(script.Transport(), loop.Waker());
  channel.Open({"trace"}, 1s,
               {[&](std::vector<std::string> batch, std::size_t) {
                  lines = std::move(batch);
                  // The stop comes from inside Deliver, while the end of the stream may be waiting
                  // behind the lines. The channel has to notice this after the handler returns and
                  // hold the end back.
                  channel.Stop();
                },
                [&](const CallResult&) { ++ended; }});
  ASSERT_TRUE(script.WaitDone());
  channel.Deliver();
  EXPECT_EQ(lines, Numbered(0, 4));
  EXPECT_EQ(ended, 0);
}

TEST(StreamChannelTest, ClosingReturnsAtOnceAndTheStreamEndsOnItsOwn) {
  Script script(1);
  WakeLoop loop;
  Seen seen;
  const auto start = std::chrono::steady_clock::now();
  {
    ThreadedStreamChannel channel(script.Transport(), loop.Waker());
    channel.Open({"trace"}, 1s, seen.Handlers());
    ASSERT_TRUE(loop.WaitForWake(5s));
  }
  // Leaving the block destroyed the channel while the stream was still open. The time includes the
  // wait for the first wake.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // The stream still uses the script after the channel is gone, so the test must wait for it
  // before the script goes out of scope.
  ASSERT_TRUE(script.WaitDone());
  EXPECT_TRUE(script.stop_seen);
  EXPECT_FALSE(loop.WaitForWake(100ms));
}

}  // namespace
}  // namespace ostrel::test
