#include "io/server_socket.h"
#include "io/send_limits.h"
#include "platform/socket_options.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::io {
namespace {

using namespace std::chrono_literals;

int IntOption(int fd, int level, int name) {
  int value = 0;
  socklen_t len = sizeof value;
  ::getsockopt(fd, level, name, &value, &len);
  return value;
}

// The backlog of the listener on port as ss shows it: a listening socket's
// Send-Q column.
int ListenBacklog(std::uint16_t port) {
  const std::string command = "ss -Hltn 'sport = :" + std::to_string(port) + "'";
  FILE* ss = ::popen(command.c_str(), "r");
  if (ss == nullptr) return -1;
  char state[32] = {};
  int recv_q = -1, send_q = -1;
  const int fields = std::fscanf(ss, "%31s %d %d", state, &recv_q, &send_q);
  ::pclose(ss);
  return fields == 3 ? send_q : -1;
}

std::size_t ConnectedClients(const ServerSocket& listener) {
  const auto& clients = listener.Connections();
  return static_cast<std::size_t>(std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->Connected(); }));
}

// Each event goes to the function given for it, if any.
struct EventFunctions final : ListenerEvents {
  std::function<void(ClientConnection& from, Chunk chunk, ChunkDelivery& delivery)> client_read;
  std::function<void(const ClientConnection& client, const std::error_code& ec)> client_failed;
  std::function<void(const ClientConnection& client)> client_dropped;
  std::function<void(std::uint16_t bound_port, std::size_t max_clients)> client_refused;

  void ClientRead(ClientConnection& from, Chunk chunk, ChunkDelivery& delivery) override {
    if (client_read) client_read(from, chunk, delivery);
  }
  void ClientFailed(const ClientConnection& client, const std::error_code& ec) override {
    if (client_failed) client_failed(client, ec);
  }
  void ClientDropped(const ClientConnection& client) override {
    if (client_dropped) client_dropped(client);
  }
  void AcceptFailed(std::uint16_t, const std::error_code&) override {}
  void ClientRefused(std::uint16_t bound_port, std::size_t max_clients) override {
    if (client_refused) client_refused(bound_port, max_clients);
  }
};

class ServerSocketTest : public ::testing::Test {
 protected:
  std::shared_ptr<ServerSocket> Listen(std::int32_t port = 0, SendBudget& budget = SendBudget::Service()) {
    auto listener = std::make_shared<ServerSocket>(io_, port, events_, budget);
    listener->Activate();
    return listener;
  }

  asio::ip::tcp::socket Connect(std::uint16_t port) {
    asio::ip::tcp::socket s(io_);
    s.connect({asio::ip::address_v4::loopback(), port});
    return s;
  }

  EventFunctions events_;

  // Runs the loop until done() or the time has passed.
  template <typename Done>
  bool RunUntil(Done done, std::chrono::milliseconds timeout = 1s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < until) {
      io_.restart();
      io_.run_for(5ms);
    }
    return done();
  }

  // Room for two clients. Declared before io_: the handlers that io_ still
  // holds at the end hold connections, which give their place back to it.
  SendBudget two_clients_{1 << 20, 1 << 19, 2};
  asio::io_context io_;
};

TEST_F(ServerSocketTest, TunedConnectionsHaveNoDelayAndKeepalive) {
  asio::ip::tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
  auto client = Connect(acceptor.local_endpoint().port());
  asio::ip::tcp::socket accepted = acceptor.accept();
  platform::TuneConnection(accepted);
  const int fd = accepted.native_handle();
  EXPECT_NE(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 0);
  EXPECT_NE(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 0);
  // Probing starts after a minute; five missed answers end it.
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 60);
  EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 5);
}

TEST_F(ServerSocketTest, AcceptedConnectionReportsItsListenersPort) {
  auto listener = Listen();
  auto client = Connect(listener->BoundPort());
  ASSERT_TRUE(RunUntil([&] { return ConnectedClients(*listener) == 1; }));
  EXPECT_EQ(listener->Connections().front()->LocalPort(), listener->BoundPort());
  listener->Connections().front()->Close();
  EXPECT_EQ(listener->Connections().front()->LocalPort(), -1);
}

TEST_F(ServerSocketTest, SecondListenerOnAPortFailsAndFreeReleasesItAtOnce) {
  auto first = Listen();
  const std::uint16_t port = first->BoundPort();
  auto client = Connect(port);
  ASSERT_TRUE(RunUntil([&] { return ConnectedClients(*first) == 1; }));
  auto second = std::make_shared<ServerSocket>(io_, port, events_);
  EXPECT_THROW(second->Activate(), std::system_error);
  EXPECT_EQ(second->BoundPort(), 0);

  first->Free();
  EXPECT_TRUE(first->Connections().empty());
  // The accepted connection is closed: the client sees the end.
  char byte;
  std::error_code ec;
  client.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_NO_THROW(second->Activate());
}

TEST_F(ServerSocketTest, ListensWithTheSystemsLargestBacklog) {
  auto listener = Listen();
  int system_max = 0;
  std::ifstream("/proc/sys/net/core/somaxconn") >> system_max;
  ASSERT_GT(system_max, 0);
  EXPECT_EQ(ListenBacklog(listener->BoundPort()), std::min(system_max, SOMAXCONN));
}

TEST_F(ServerSocketTest, PortTakesTheLowSixteenBits) {
  auto probe = Listen();
  const std::uint16_t port = probe->BoundPort();
  probe->Free();
  auto listener = Listen(65536 + port);
  EXPECT_EQ(listener->BoundPort(), port);
}

TEST_F(ServerSocketTest, EachChunkIsHandedOverInOrderWithTheClientItCameFrom) {
  std::string seen;
  std::vector<const ClientConnection*> sources;
  events_.client_read = [&](ClientConnection& from, Chunk chunk, ChunkDelivery&) {
    sources.push_back(&from);
    seen.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  };
  auto listener = Listen(0);
  auto client = Connect(listener->BoundPort());
  const std::string data(200000, 'x');
  asio::write(client, asio::buffer(data + "end"));
  EXPECT_TRUE(RunUntil([&] { return seen.size() == data.size() + 3; }));
  EXPECT_TRUE(seen.ends_with("xend"));
  ASSERT_FALSE(sources.empty());
  for (const auto* from : sources) EXPECT_EQ(from, listener->Connections().front().get());
}

// A closed peer looks like one that only ended its side, so it is kept until
// it has been idle for the linger time.
TEST_F(ServerSocketTest, PeerThatClosesIsForgotten) {
  auto listener = Listen();
  {
    auto client = Connect(listener->BoundPort());
    ASSERT_TRUE(RunUntil([&] { return ConnectedClients(*listener) == 1; }));
  }
  ASSERT_TRUE(RunUntil([&] { return listener->Connections().empty(); }, send_limits::kHalfClosedLinger + 2s));
}

// Whatever the client reads until the server closes, and how long it waited.
struct ReadToEnd {
  std::string bytes;
  std::chrono::steady_clock::duration waited{};
  bool ended = false;
};

TEST_F(ServerSocketTest, PeerThatEndsItsSideIsStillAnsweredThenClosedOnceIdle) {
  std::string request;
  ClientConnection* from = nullptr;
  events_.client_read = [&](ClientConnection& c, Chunk chunk, ChunkDelivery&) {
    from = &c;
    request.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  };
  bool failed = false;
  events_.client_failed = [&](const ClientConnection&, const std::error_code&) { failed = true; };
  auto listener = Listen(0);
  auto client = Connect(listener->BoundPort());
  asio::write(client, asio::buffer(std::string("request")));
  client.shutdown(asio::socket_base::shutdown_send);
  ASSERT_TRUE(RunUntil([&] { return request == "request"; }));

  // The answer comes later, as a device's would; the end of the client's
  // input has long been seen by then.
  RunUntil([] { return false; }, 300ms);
  ASSERT_EQ(ConnectedClients(*listener), 1u);
  const std::string answer = "answer";
  from->Send(Chunk(reinterpret_cast<const std::byte*>(answer.data()), answer.size()));

  ReadToEnd got;
  const auto answered = std::chrono::steady_clock::now();
  client.non_blocking(true);
  RunUntil(
      [&] {
        char buffer[64];
        std::error_code ec;
        const std::size_t n = client.read_some(asio::buffer(buffer), ec);
        got.bytes.append(buffer, n);
        got.ended = ec == asio::error::eof;
        return got.ended;
      },
      send_limits::kHalfClosedLinger + 3s);
  got.waited = std::chrono::steady_clock::now() - answered;
  EXPECT_EQ(got.bytes, answer);
  EXPECT_TRUE(got.ended);
  // Closed for being idle, neither at once nor much later.
  EXPECT_GE(got.waited, send_limits::kHalfClosedLinger - 100ms);
  EXPECT_LE(got.waited, send_limits::kHalfClosedLinger + 2s);
  EXPECT_FALSE(failed);
}

TEST_F(ServerSocketTest, ClientsBeyondTheCapAreClosedAtOnceWhileTheOthersAreServedOn) {
  std::string seen;
  std::vector<std::pair<std::uint16_t, std::size_t>> refused;
  events_.client_read = [&](ClientConnection&, Chunk chunk, ChunkDelivery&) {
    seen.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  };
  events_.client_refused = [&](std::uint16_t port, std::size_t cap) { refused.emplace_back(port, cap); };
  auto listener = Listen(0, two_clients_);
  const auto port = listener->BoundPort();
  auto first = Connect(port);
  auto second = Connect(port);
  ASSERT_TRUE(RunUntil([&] { return ConnectedClients(*listener) == 2; }));

  auto third = Connect(port);
  ASSERT_TRUE(RunUntil([&] { return refused.size() == 1; }));
  EXPECT_EQ(refused.front(), std::make_pair(port, std::size_t{2}));
  char byte;
  std::error_code ec;
  third.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(ConnectedClients(*listener), 2u);

  asio::write(first, asio::buffer(std::string("one")));
  asio::write(second, asio::buffer(std::string("two")));
  EXPECT_TRUE(RunUntil([&] { return seen.size() == 6; }));

  // A place that frees up is taken by the next client.
  first.set_option(asio::socket_base::linger(true, 0));
  first.close();
  ASSERT_TRUE(RunUntil([&] { return listener->Connections().size() == 1; }));
  auto fourth = Connect(port);
  asio::write(fourth, asio::buffer(std::string("four")));
  EXPECT_TRUE(RunUntil([&] { return seen.size() == 10; }));
  EXPECT_EQ(refused.size(), 1u);
}

// A client that ended its side and waits for nothing gives its place to a
// new one rather than have the new one refused.
TEST_F(ServerSocketTest, AtTheCapAnIdleHalfClosedClientMakesRoom) {
  std::size_t refused = 0;
  events_.client_refused = [&](std::uint16_t, std::size_t) { ++refused; };
  auto listener = Listen(0, two_clients_);
  const auto port = listener->BoundPort();
  auto quiet = Connect(port);
  auto busy = Connect(port);
  ASSERT_TRUE(RunUntil([&] { return ConnectedClients(*listener) == 2; }));
  quiet.shutdown(asio::socket_base::shutdown_send);
  RunUntil([] { return false; }, 100ms);

  auto newcomer = Connect(port);
  char byte;
  std::error_code ec;
  quiet.non_blocking(true);
  ASSERT_TRUE(RunUntil([&] {
    quiet.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof;
  }));
  EXPECT_TRUE(RunUntil([&] { return ConnectedClients(*listener) == 2; }));
  EXPECT_EQ(refused, 0u);
  busy.non_blocking(true);
  busy.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::would_block) << "the busy client was closed instead";
}

// A listener that copies every chunk of one client to all the others, under
// a budget of 512 KiB that resumes at 256 KiB: below the queue cap, so only
// the budget can drop a client here before the stall time.
class SendBudgetOverLoopbackTest : public ServerSocketTest {
 protected:
  SendBudgetOverLoopbackTest() : budget_(512 * 1024, 256 * 1024) {
    events_.client_read = [this](ClientConnection& source, Chunk chunk, ChunkDelivery& delivery) {
      for (const auto& c : listener_->Connections()) {
        if (c.get() != &source) delivery.ClientReached(*c, c->Send(chunk));
      }
    };
    events_.client_dropped = [this](const ClientConnection& c) { dropped_.push_back(c.PeerText()); };
    listener_ = std::make_shared<ServerSocket>(io_, 0, events_, budget_);
    listener_->Activate();
  }

  asio::ip::tcp::socket Join() {
    auto s = Connect(listener_->BoundPort());
    const auto before = listener_->Connections().size();
    RunUntil([&] { return listener_->Connections().size() == before + 1; });
    return s;
  }

  static std::string PeerTextOf(const asio::ip::tcp::socket& s) {
    const auto local = s.local_endpoint();
    return local.address().to_string() + ":" + std::to_string(local.port());
  }

  SendBudget budget_;
  std::shared_ptr<ServerSocket> listener_;
  std::vector<std::string> dropped_;
};

// Which of several lagging clients goes first is for the tests of the budget
// alone: here the system's send buffers, which grow to megabytes, decide
// when each starts to queue.
TEST_F(SendBudgetOverLoopbackTest, StuckClientsAreShedAndMemoryStaysNearTheBudgetWhileTheReaderGetsEveryByte) {
  auto source = Join();
  auto reader = Join();
  auto early = Join();
  early.set_option(asio::socket_base::receive_buffer_size(4096));
  source.non_blocking(true);
  reader.non_blocking(true);

  constexpr std::size_t kTotal = 24u << 20;
  std::string pattern(kTotal, '\0');
  for (std::size_t i = 0; i < kTotal; ++i) pattern[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
  std::size_t sent = 0;
  std::string received;
  std::optional<asio::ip::tcp::socket> late;
  std::vector<char> buffer(256 * 1024);
  std::size_t most_held = 0;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while ((received.size() < kTotal || dropped_.size() < 2) && std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    if (sent < kTotal) {
      sent += source.write_some(asio::buffer(pattern.data() + sent, std::min<std::size_t>(65536, kTotal - sent)), ec);
    }
    const std::size_t n = reader.read_some(asio::buffer(buffer), ec);
    if (!ec) received.append(buffer.data(), n);
    // The second stuck client comes once the first has a queue.
    if (!late && listener_->Connections()[2]->QueuedBytes() >= 128 * 1024) {
      late.emplace(Join());
      late->set_option(asio::socket_base::receive_buffer_size(4096));
    }
    io_.restart();
    io_.run_for(2ms);
    most_held = std::max(most_held, budget_.Used());
  }
  EXPECT_TRUE(received == pattern.substr(0, received.size())) << "altered";
  EXPECT_EQ(received.size(), kTotal);
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(dropped_, (std::vector<std::string>{PeerTextOf(early), PeerTextOf(*late)}));
  // A queue's memory may double when it grows; a client past the cap of
  // 1 MiB would have been dropped for that, not for the budget.
  EXPECT_LE(most_held, std::size_t{1} << 20);
}

}  // namespace
}  // namespace ostrel::io
