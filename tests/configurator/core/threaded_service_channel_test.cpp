// The configurator's asynchronous channel over a real socket, with a stand-in
// service that answers as slowly as the test likes.
#include "threaded_service_channel.h"

#include "fake_control_service.h"
#include "temp_dir.h"
#include "wake_loop.h"

#include <gtest/gtest.h>

#include <optional>

namespace ostrel::test {

using namespace configurator;
namespace {

using namespace std::chrono_literals;
using platform::CallOutcome;
using platform::CallResult;

class ChannelTest : public ::testing::Test {
 protected:
  TempDir dir_;
  RuntimeDirectory env_{dir_.Path()};
  WakeLoop loop_;
};

TEST_F(ChannelTest, CompletionsRunOnTheLoopInTheOrderSent) {
  FakeControlService service(dir_.Path());
  service.Answer([](const nlohmann::json& request) {
    return FakeControlService::Reply{FakeControlService::Result({{"verb", request["request"]}}), {}};
  });
  ThreadedServiceChannel channel(&platform::CallService, loop_.Waker());
  std::vector<std::string> answered;
  for (const char* verb : {"status", "reload"}) {
    channel.Send({verb}, 2s, [&answered](const CallResult& call) {
      ASSERT_EQ(call.outcome, CallOutcome::kAnswered) << call.message;
      answered.push_back(call.answer.Result()["verb"].get<std::string>());
    });
  }
  while (answered.size() < 2 && loop_.WaitForWake(5s)) {
    // Nothing runs on the worker's thread: only the loop delivers.
    channel.DeliverCompletions();
  }
  EXPECT_EQ(answered, (std::vector<std::string>{"status", "reload"}));
  EXPECT_EQ(service.Verbs(), (std::vector<std::string>{"status", "reload"}));
}

TEST_F(ChannelTest, NothingIsDeliveredBeforeTheLoopAsks) {
  FakeControlService service(dir_.Path());
  service.Answer([](const nlohmann::json&) { return FakeControlService::Reply{FakeControlService::Result({}), {}}; });
  ThreadedServiceChannel channel(&platform::CallService, loop_.Waker());
  bool done = false;
  channel.Send({"status"}, 2s, [&done](const CallResult&) { done = true; });
  ASSERT_TRUE(loop_.WaitForWake(5s));
  EXPECT_FALSE(done);
  channel.DeliverCompletions();
  EXPECT_TRUE(done);
}

TEST_F(ChannelTest, ASlowServiceEndsAtTheDeadline) {
  FakeControlService service(dir_.Path());
  constexpr auto kServiceDelay = 4s;
  service.Answer([&](const nlohmann::json&) {
    return FakeControlService::Reply{FakeControlService::Result({}), kServiceDelay};
  });
  ThreadedServiceChannel channel(&platform::CallService, loop_.Waker());
  std::optional<CallResult> result;
  const auto sent = std::chrono::steady_clock::now();
  channel.Send({"status"}, 300ms, [&result](const CallResult& call) { result = call; });
  ASSERT_TRUE(loop_.WaitForWake(kServiceDelay));
  channel.DeliverCompletions();
  ASSERT_TRUE(result);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, kServiceDelay);
  EXPECT_EQ(result->outcome, CallOutcome::kFailed);
  EXPECT_NE(result->message.find("in time"), std::string::npos) << result->message;
}

TEST_F(ChannelTest, AnAbsentServiceIsNotRunning) {
  ThreadedServiceChannel channel(&platform::CallService, loop_.Waker());
  std::optional<CallResult> result;
  channel.Send({"status"}, 2s, [&result](const CallResult& call) { result = call; });
  ASSERT_TRUE(loop_.WaitForWake(5s));
  channel.DeliverCompletions();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, CallOutcome::kNotRunning) << result->message;
}

TEST_F(ChannelTest, ClosingDoesNotWaitForACallInProgress) {
  FakeControlService service(dir_.Path());
  constexpr auto kServiceDelay = 3s;
  service.Answer([&](const nlohmann::json&) {
    return FakeControlService::Reply{FakeControlService::Result({}), kServiceDelay};
  });
  bool ran = false;
  const auto start = std::chrono::steady_clock::now();
  {
    ThreadedServiceChannel channel(&platform::CallService, loop_.Waker());
    channel.Send({"status"}, 2s, [&ran](const CallResult&) { ran = true; });
    // Until the service has the request, the call is surely in progress.
    for (int i = 0; i < 250 && service.Verbs().empty(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(service.Verbs().size(), 1u);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, kServiceDelay);
  // The call ends by its deadline; the gone channel wakes nobody after it.
  EXPECT_FALSE(loop_.WaitForWake(2500ms));
  EXPECT_EQ(loop_.Wakes(), 0);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ostrel::test
