// The control connections over real Unix socket pairs on a real io_context.
#include "control/control_server.h"

#include "control/protocol.h"
#include "control/trace_request.h"
#include "trace/trace_event.h"
#include "tracing/trace_hub.h"

#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

namespace ostrel::control {
namespace {

using namespace std::chrono_literals;
using asio::local::stream_protocol;

const std::string kStatus = "{\"version\":1,\"request\":\"status\"}\n";

// Answers "status" at once with the number of requests seen, or holds the
// answers back when asked to.
class CountingHandler final : public RequestHandler {
 public:
  void Handle(const Request& request, std::function<void(Answer)> answer) override {
    ++handled;
    if (hold) {
      held.push_back(std::move(answer));
      return;
    }
    if (request.verb != "status") return answer(Answer::Failure(ErrorCode::kUnknownRequest, "no"));
    answer(Answer::Result({{"seen", handled}}));
  }
  int handled = 0;
  bool hold = false;
  std::vector<std::function<void(Answer)>> held;
};

// The client's end of a connection: a plain descriptor, read and written
// while the test turns the io_context.
class Client {
 public:
  explicit Client(int fd) : fd_(fd) {}
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Send(const std::string& bytes) const { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  // What arrived so far, without waiting.
  const std::string& Drain() {
    char buffer[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return received_;
  }
  bool Closed() {
    Drain();
    return closed_;
  }
  std::vector<Answer> Answers() {
    std::vector<Answer> answers;
    std::string text = Drain();
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
      answers.push_back(ParseAnswer(text.substr(0, end)));
      text.erase(0, end + 1);
    }
    return answers;
  }

 private:
  int fd_;
  std::string received_;
  bool closed_ = false;
};

class ControlServerTest : public ::testing::Test {
 protected:
  static constexpr ControlServer::Limits kLimits{
      .connections = 2, .request_deadline = 300ms, .handling_deadline = 300ms, .answer_deadline = 300ms};

  Client Connect(bool admitted = true) {
    stream_protocol::socket ours(io_), theirs(io_);
    asio::local::connect_pair(ours, theirs);
    server_.Serve(std::move(ours), admitted);
    return Client(theirs.release());
  }
  // Turns the io_context until the condition holds, at most for timeout.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 2s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      io_.restart();
      io_.run_for(5ms);
    }
    return true;
  }

  asio::io_context io_;
  CountingHandler handler_;
  ControlServer server_{io_, handler_, kLimits};
};

TEST_F(ControlServerTest, AnswersEachRequestOnTheSameConnection) {
  Client client = Connect();
  for (int i = 1; i <= 3; ++i) {
    client.Send(kStatus);
    ASSERT_TRUE(RunUntil([&] { return client.Answers().size() == static_cast<std::size_t>(i); }));
  }
  const auto answers = client.Answers();
  ASSERT_TRUE(answers.back().Ok());
  EXPECT_EQ(answers.back().Result()["seen"], 3);
  EXPECT_FALSE(client.Closed());
}

TEST_F(ControlServerTest, ABadLineIsAnsweredAndTheConnectionGoesOn) {
  Client client = Connect();
  client.Send("hello\n{\"version\":3,\"request\":\"status\"}\n" + kStatus);
  ASSERT_TRUE(RunUntil([&] { return client.Answers().size() == 3; }));
  const auto answers = client.Answers();
  EXPECT_EQ(answers[0].Failure().code, ErrorCode::kMalformed);
  EXPECT_EQ(answers[1].Failure().code, ErrorCode::kUnknownVersion);
  EXPECT_TRUE(answers[2].Ok());
  EXPECT_FALSE(client.Closed());
}

TEST_F(ControlServerTest, ARequestTooLongIsAnsweredThenClosed) {
  Client client = Connect();
  // Sent in pieces, as a flood arrives: the service stops reading at the limit.
  for (int i = 0; i < 4; ++i) client.Send(std::string(kMaxRequestBytes / 2, '{'));
  ASSERT_TRUE(RunUntil([&] { return client.Closed(); }));
  const auto answers = client.Answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Failure().code, ErrorCode::kTooLong);
  EXPECT_EQ(handler_.handled, 0);
  EXPECT_EQ(server_.Connections(), 0u);
}

TEST_F(ControlServerTest, ASlowRequestIsClosedAndDelaysNobodyElse) {
  Client slow = Connect();
  slow.Send(kStatus.substr(0, 10));
  Client quick = Connect();
  quick.Send(kStatus);
  ASSERT_TRUE(RunUntil([&] { return quick.Answers().size() == 1; }, 250ms));
  EXPECT_FALSE(slow.Closed());
  ASSERT_TRUE(RunUntil([&] { return slow.Closed(); }));
  EXPECT_TRUE(slow.Answers().empty());
  EXPECT_EQ(handler_.handled, 1);
}

TEST_F(ControlServerTest, AnIdleConnectionIsClosedAfterTheDeadline) {
  Client idle = Connect();
  idle.Send(kStatus);
  ASSERT_TRUE(RunUntil([&] { return idle.Answers().size() == 1; }));
  // The deadline runs again from the answer.
  ASSERT_TRUE(RunUntil([&] { return idle.Closed(); }));
  EXPECT_EQ(server_.Connections(), 0u);
}

TEST_F(ControlServerTest, OneRequestAtATimePerConnection) {
  handler_.hold = true;
  Client client = Connect();
  client.Send(kStatus + kStatus);
  ASSERT_TRUE(RunUntil([&] { return handler_.handled == 1; }));
  io_.run_for(50ms);
  EXPECT_EQ(handler_.handled, 1) << "the second request was taken before the first was answered";
  handler_.held.front()(Answer::Result("first"));
  ASSERT_TRUE(RunUntil([&] { return handler_.handled == 2; }));
  handler_.held.back()(Answer::Result("second"));
  ASSERT_TRUE(RunUntil([&] { return client.Answers().size() == 2; }));
  EXPECT_EQ(client.Answers()[0].Result(), "first");
  EXPECT_EQ(client.Answers()[1].Result(), "second");
}

TEST_F(ControlServerTest, AnAnswerForAConnectionThatWentIsDropped) {
  handler_.hold = true;
  {
    Client client = Connect();
    client.Send(kStatus);
    ASSERT_TRUE(RunUntil([&] { return handler_.handled == 1; }));
  }
  server_.CloseAll();
  handler_.held.front()(Answer::Result("late"));
  io_.run_for(20ms);
  EXPECT_EQ(server_.Connections(), 0u);
}

TEST_F(ControlServerTest, ACallerWhoMayNotUseItIsToldSoAndClosed) {
  Client client = Connect(false);
  client.Send(kStatus);
  ASSERT_TRUE(RunUntil([&] { return client.Closed(); }));
  const auto answers = client.Answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Failure().code, ErrorCode::kAccessDenied);
  EXPECT_EQ(handler_.handled, 0);
}

TEST_F(ControlServerTest, ConnectionsBeyondTheLimitAreToldBusy) {
  Client first = Connect();
  Client second = Connect();
  Client third = Connect();
  ASSERT_TRUE(RunUntil([&] { return third.Closed(); }));
  ASSERT_EQ(third.Answers().size(), 1u);
  EXPECT_EQ(third.Answers()[0].Failure().code, ErrorCode::kBusy);
  // Served again once one of the others leaves.
  first.Send(kStatus);
  ASSERT_TRUE(RunUntil([&] { return first.Answers().size() == 1; }));
  ASSERT_TRUE(RunUntil([&] { return first.Closed(); }));
  Client fourth = Connect();
  fourth.Send(kStatus);
  ASSERT_TRUE(RunUntil([&] { return fourth.Answers().size() == 1; }));
  EXPECT_TRUE(fourth.Answers()[0].Ok());
}

TEST_F(ControlServerTest, AClientThatTakesNoAnswerIsClosed) {
  // An answer far larger than the socket's buffers, never read.
  class BigHandler final : public RequestHandler {
    void Handle(const Request&, std::function<void(Answer)> answer) override {
      answer(Answer::Result(std::string(8 << 20, 'x')));
    }
  } big;
  ControlServer server(io_, big, kLimits);
  stream_protocol::socket ours(io_), theirs(io_);
  asio::local::connect_pair(ours, theirs);
  server.Serve(std::move(ours), true);
  ASSERT_EQ(::send(theirs.native_handle(), kStatus.data(), kStatus.size(), 0), static_cast<ssize_t>(kStatus.size()));
  // Building the 8 MiB answer alone may take seconds on a busy machine
  // under the sanitizers; the connection stays open for ever without the
  // answer's deadline.
  ASSERT_TRUE(RunUntil([&] { return server.Connections() == 0; }, 20s));
}

// Fails every request the way a handler out of memory does.
class ThrowingHandler final : public RequestHandler {
 public:
  void Handle(const Request&, std::function<void(Answer)>) override { throw std::bad_alloc(); }
  void Threw(const std::exception& e) noexcept override { told.push_back(e.what()); }
  std::vector<std::string> told;
};

TEST_F(ControlServerTest, AHandlerThatThrowsIsAnsweredClosedAndTakesNoPlace) {
  ThrowingHandler throwing;
  ControlServer server(io_, throwing, kLimits);
  const auto connect = [&] {
    stream_protocol::socket ours(io_), theirs(io_);
    asio::local::connect_pair(ours, theirs);
    server.Serve(std::move(ours), true);
    return Client(theirs.release());
  };
  // Twice as many as the server serves at once: none of them stays.
  for (std::size_t i = 0; i < 2 * kLimits.connections; ++i) {
    Client client = connect();
    client.Send(kStatus);
    ASSERT_TRUE(RunUntil([&] { return client.Closed(); })) << "request " << i;
    const auto answers = client.Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Failure().code, ErrorCode::kFailed);
    EXPECT_NE(answers[0].Failure().message.find(std::bad_alloc().what()), std::string::npos)
        << answers[0].Failure().message;
    EXPECT_EQ(server.Connections(), 0u);
  }
  EXPECT_EQ(throwing.told.size(), 2 * kLimits.connections);
}

TEST_F(ControlServerTest, AHandlerThatNeverAnswersIsCutOffAtTheDeadline) {
  handler_.hold = true;
  Client client = Connect();
  client.Send(kStatus);
  ASSERT_TRUE(RunUntil([&] { return handler_.handled == 1; }));
  io_.run_for(100ms);
  EXPECT_FALSE(client.Closed());
  ASSERT_TRUE(RunUntil([&] { return client.Closed(); }));
  const auto answers = client.Answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Failure().code, ErrorCode::kFailed);
  EXPECT_NE(answers[0].Failure().message.find("in time"), std::string::npos);
  EXPECT_EQ(server_.Connections(), 0u);
  // The answer that comes after all goes nowhere.
  handler_.held.front()(Answer::Result("late"));
  io_.run_for(20ms);
  EXPECT_EQ(server_.Connections(), 0u);
}

TEST_F(ControlServerTest, AnAnswerGivenTwiceIsWrittenOnce) {
  handler_.hold = true;
  Client client = Connect();
  client.Send(kStatus);
  ASSERT_TRUE(RunUntil([&] { return handler_.handled == 1; }));
  handler_.held.front()(Answer::Result("first"));
  handler_.held.front()(Answer::Result("again"));
  ASSERT_TRUE(RunUntil([&] { return client.Answers().size() == 1; }));
  io_.run_for(50ms);
  ASSERT_EQ(client.Answers().size(), 1u);
  EXPECT_EQ(client.Answers()[0].Result(), "first");
}


// Traces: the hub's readers as the streams of real connections.
class TraceRequests final : public StreamHandler {
 public:
  explicit TraceRequests(tracing::TraceHub& hub) : hub_(hub) {}
  bool Streams(const Request& request) const override { return request.verb == kTraceVerb; }
  std::variant<std::unique_ptr<AnswerStream>, Error> OpenStream(const Request& request) override {
    auto filter = ReadTraceFilter(request);
    if (auto* error = std::get_if<Error>(&filter)) return *error;
    return TraceStream(hub_.Open(std::get<tracing::TraceFilter>(filter)));
  }

 private:
  tracing::TraceHub& hub_;
};

class ControlStreamTest : public ControlServerTest {
 protected:
  static constexpr ControlServer::Limits kStreamLimits{.connections = 2,
                                                       .request_deadline = 300ms,
                                                       .handling_deadline = 300ms,
                                                       .answer_deadline = 300ms,
                                                       .streams = 2};
  Client ConnectHere() { return Client(ConnectDescriptor()); }
  int ConnectDescriptor() {
    stream_protocol::socket ours(io_), theirs(io_);
    asio::local::connect_pair(ours, theirs);
    streaming_server_.Serve(std::move(ours), true);
    return theirs.release();
  }
  static trace::Event ChunkOn(std::uint16_t port, std::uint8_t byte) {
    return {0, 1, port, trace::Chunk{trace::Direction::kIn, trace::Endpoint{"127.0.0.1", 40000}, {byte}, {}}};
  }
  // The events of a stream's lines after its answer.
  static std::vector<trace::Event> Events(const std::string& received) {
    std::vector<trace::Event> events;
    std::string text = received.substr(received.find('\n') + 1);
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
      std::string error;
      auto event = trace::DecodeEvent(text.substr(0, end), error);
      EXPECT_TRUE(event) << error;
      if (event) events.push_back(*event);
      text.erase(0, end + 1);
    }
    return events;
  }

  tracing::TraceHub hub_{io_};
  TraceRequests traces_{hub_};
  ControlServer streaming_server_{io_, handler_, traces_, kStreamLimits};
};

const std::string kTrace = "{\"version\":1,\"request\":\"trace\"}\n";

TEST_F(ControlStreamTest, ATraceIsAnsweredThenStreamsUntilTheClientGoes) {
  auto client = std::make_unique<Client>(ConnectDescriptor());
  client->Send("{\"version\":1,\"request\":\"trace\",\"ports\":[4001]}\n");
  ASSERT_TRUE(RunUntil([&] { return !client->Answers().empty(); }));
  ASSERT_TRUE(client->Answers()[0].Ok());
  EXPECT_EQ(client->Answers()[0].Result(), nlohmann::json({{"stream", true}}));
  EXPECT_TRUE(hub_.Active());
  hub_.Publish(ChunkOn(4001, 0x41));
  hub_.Publish(ChunkOn(4002, 0x42));  // not asked for
  hub_.Publish(ChunkOn(4001, 0x43));
  ASSERT_TRUE(RunUntil([&] { return Events(client->Drain()).size() == 2; }));
  const auto events = Events(client->Drain());
  EXPECT_EQ(std::get<trace::Chunk>(events[0].body).bytes, trace::Bytes{0x41});
  EXPECT_EQ(std::get<trace::Chunk>(events[1].body).bytes, trace::Bytes{0x43});
  EXPECT_GT(events[0].time_us, 0);
  EXPECT_EQ(streaming_server_.Streams(), 1u);
  client.reset();
  ASSERT_TRUE(RunUntil([&] { return streaming_server_.Connections() == 0; }));
  EXPECT_EQ(streaming_server_.Streams(), 0u);
  EXPECT_FALSE(hub_.Active());
}

TEST_F(ControlStreamTest, TracesTakeNoneOfTheConnectionsThatRequestsNeed) {
  Client first = ConnectHere(), second = ConnectHere();
  first.Send(kTrace);
  second.Send(kTrace);
  ASSERT_TRUE(RunUntil([&] { return streaming_server_.Streams() == 2; }));
  // Both request connections are still there for the pollers.
  Client poll1 = ConnectHere(), poll2 = ConnectHere();
  poll1.Send(kStatus);
  poll2.Send(kStatus);
  ASSERT_TRUE(RunUntil([&] { return poll1.Answers().size() == 1 && poll2.Answers().size() == 1; }));
  EXPECT_TRUE(poll1.Answers()[0].Ok());
  EXPECT_TRUE(poll2.Answers()[0].Ok());
  // A third trace is past the traces' own limit.
  Client third = ConnectHere();
  third.Send(kTrace);
  ASSERT_TRUE(RunUntil([&] { return third.Closed(); }));
  ASSERT_EQ(third.Answers().size(), 1u);
  EXPECT_EQ(third.Answers()[0].Failure().code, ErrorCode::kBusy);
  EXPECT_EQ(hub_.Readers(), 2u);
}

TEST_F(ControlStreamTest, OptionsThatAreNoFilterAreRefused) {
  for (const std::string options : {"\"ports\":4001", "\"ports\":[0]", "\"ports\":[65536]", "\"ports\":[\"a\"]",
                                    "\"writes\":1"}) {
    SCOPED_TRACE(options);
    Client client = ConnectHere();
    client.Send("{\"version\":1,\"request\":\"trace\"," + options + "}\n");
    ASSERT_TRUE(RunUntil([&] { return client.Closed(); }));
    ASSERT_EQ(client.Answers().size(), 1u);
    EXPECT_EQ(client.Answers()[0].Failure().code, ErrorCode::kMalformed);
  }
  EXPECT_FALSE(hub_.Active());
}

TEST_F(ControlStreamTest, ARefusedCallerGetsNoTrace) {
  stream_protocol::socket ours(io_), theirs(io_);
  asio::local::connect_pair(ours, theirs);
  streaming_server_.Serve(std::move(ours), false);
  Client client(theirs.release());
  client.Send(kTrace);
  ASSERT_TRUE(RunUntil([&] { return client.Closed(); }));
  EXPECT_EQ(client.Answers()[0].Failure().code, ErrorCode::kAccessDenied);
  EXPECT_FALSE(hub_.Active());
}

// A reader that does not read loses events, never holds more than its
// bound, and hears how many it lost when it reads again.
TEST_F(ControlStreamTest, AClientThatFallsBehindIsToldWhatItMissed) {
  Client client = ConnectHere();
  client.Send(kTrace);
  ASSERT_TRUE(RunUntil([&] { return !client.Answers().empty(); }));
  // Far more than the socket's buffer and the reader's queue hold.
  constexpr int kEvents = 60000;
  for (int i = 0; i < kEvents; ++i) {
    hub_.Publish(ChunkOn(4001, static_cast<std::uint8_t>(i)));
    if (i % 1000 == 0) {
      io_.restart();
      io_.poll();
    }
  }
  // Read as it comes, each line decoded once.
  std::uint64_t seen = 0, missed = 0;
  std::size_t decoded = client.Drain().find('\n') + 1;
  ASSERT_TRUE(RunUntil([&] {
    const std::string& text = client.Drain();
    for (auto end = text.find('\n', decoded); end != std::string::npos; end = text.find('\n', decoded)) {
      std::string error;
      const auto event = trace::DecodeEvent(std::string_view(text).substr(decoded, end - decoded), error);
      decoded = end + 1;
      EXPECT_TRUE(event) << error;
      if (!event) continue;
      if (const auto* m = std::get_if<trace::Missed>(&event->body)) {
        missed += m->count;
      } else {
        ++seen;
      }
    }
    return seen + missed == kEvents;
  }, 30s)) << seen << " seen, " << missed << " missed";
  EXPECT_GT(missed, 0u);
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace ostrel::control
