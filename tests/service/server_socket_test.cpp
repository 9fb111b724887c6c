/*
 * Exercises ServerSocket over loopback connections within a single thread. The listener accepts
 * and reads only while RunUntil turns the fixture's io_context, so a test first connects or writes
 * with blocking client calls and then runs the loop until the expected state appears. Listeners
 * normally ask for port 0 and report the real one through BoundPort, which keeps tests off fixed
 * ports. Since callbacks run inside RunUntil, they can change a test's locals without locking.
 */
#include "platform/server_socket.h"
#include "platform/socket_options.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace ostrel::platform {
namespace {

using namespace std::chrono_literals;

// A failed query leaves the value at 0, so it reads like an option that is off.
int IntOption(int fd, int level, int name) {
  int value = 0;
  socklen_t len = sizeof value;
  ::getsockopt(fd, level, name, &value, &len);
  return value;
}

// The backlog of the listener on port as ss shows it: a listening socket's
// Send-Q column.
int ListenBacklog(std::uint16_t port) {
  // The flags drop the header and keep listening TCP sockets with numeric ports, so the first line
  // of output is the listener itself.
  const std::string command = "ss -Hltn 'sport = :" + std::to_string(port) + "'";
  FILE* ss = ::popen(command.c_str(), "r");
  if (ss == nullptr) return -1;
  char state[32] = {};
  int recv_q = -1, send_q = -1;
  const int fields = std::fscanf(ss, "%31s %d %d", state, &recv_q, &send_q);
  ::pclose(ss);
  // A line beginning "LISTEN 0 4096" fills three fields and gives 4096. No matching listener gives
  // -1, which no real backlog equals.
  return fields == 3 ? send_q : -1;
}

class ServerSocketTest : public ::testing::Test {
 protected:
  // The port is set before Activate, which binds it. Port 0 lets the system choose a free one.
  std::shared_ptr<ServerSocket> Listen(std::int32_t port = 0) {
    auto listener = std::make_shared<ServerSocket>(io_);
    listener->Port = port;
    listener->Activate();
    return listener;
  }

  // The kernel completes the handshake from the backlog, so this returns although the loop has not
  // accepted anything yet.
  asio::ip::tcp::socket Connect(std::uint16_t port) {
    asio::ip::tcp::socket s(io_);
    s.connect({asio::ip::address_v4::loopback(), port});
    return s;
  }

  // Runs the loop until done() or a second has passed.
  template <typename Done>
  bool RunUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (!done() && std::chrono::steady_clock::now() < until) {
      // A context that ran out of work stays stopped, and run_for would return at once without
      // this restart.
      io_.restart();
      io_.run_for(5ms);
    }
    // Asked once more, so a condition met in the last slice still counts.
    return done();
  }

  asio::io_context io_;
};

TEST_F(ServerSocketTest, TunedConnectionsHaveNoDelayAndKeepalive) {
  asio::ip::tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
  auto client = Connect(acceptor.local_endpoint().port());
  asio::ip::tcp::socket accepted = acceptor.accept();
  TuneConnection(accepted);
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
  ASSERT_TRUE(RunUntil([&] { return listener->ActiveConnections() == 1; }));
  EXPECT_EQ(listener->Connections().front()->LocalPort(), listener->BoundPort());
  listener->Connections().front()->Close();
  // The closed connection is still in the list because the loop has not run since, and it reports
  // -1 as its port.
  EXPECT_EQ(listener->Connections().front()->LocalPort(), -1);
}

TEST_F(ServerSocketTest, SecondListenerOnAPortFailsAndFreeReleasesItAtOnce) {
  auto first = Listen();
  const std::uint16_t port = first->BoundPort();
  auto client = Connect(port);
  ASSERT_TRUE(RunUntil([&] { return first->ActiveConnections() == 1; }));
  auto second = std::make_shared<ServerSocket>(io_);
  second->Port = port;
  // The failed attempt must leave the listener inactive yet usable, because the same object is
  // activated again below.
  EXPECT_THROW(second->Activate(), std::system_error);
  EXPECT_FALSE(second->Active());

  first->Free();
  EXPECT_TRUE(first->Connections().empty());
  // The accepted connection is closed: the client sees the end.
  char byte;
  std::error_code ec;
  client.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  // The server side closed first, so the kernel may still hold the old connection on this port.
  // Binding has to succeed anyway, without a wait or a turn of the loop.
  EXPECT_NO_THROW(second->Activate());
}

TEST_F(ServerSocketTest, ListensWithTheSystemsLargestBacklog) {
  auto listener = Listen();
  int system_max = 0;
  std::ifstream("/proc/sys/net/core/somaxconn") >> system_max;
  ASSERT_GT(system_max, 0);
  // The kernel cuts any requested backlog to somaxconn, so the smaller value wins: a system limit
  // of 128 gives 128.
  EXPECT_EQ(ListenBacklog(listener->BoundPort()), std::min(system_max, SOMAXCONN));
}

TEST_F(ServerSocketTest, PortTakesTheLowSixteenBits) {
  auto probe = Listen();
  const std::uint16_t port = probe->BoundPort();
  probe->Free();
  // With port 40000 this asks for 105536, whose low sixteen bits are 40000 again. The probe was
  // freed first, so the port can be bound.
  auto listener = Listen(65536 + port);
  EXPECT_EQ(listener->BoundPort(), port);
}

TEST_F(ServerSocketTest, ChunksArriveInOrderAndReceiveAllTakesThemOnce) {
  auto listener = Listen();
  std::string seen;
  listener->OnClientRead = [&](ServerSocket& sender, ClientConnection& socket) {
    EXPECT_EQ(&sender, listener.get());
    const auto chunk = socket.ReceiveAll();
    seen.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    // The first call emptied the buffer, so a second one in the same callback finds nothing.
    EXPECT_TRUE(socket.ReceiveAll().empty());
  };
  auto client = Connect(listener->BoundPort());
  const std::string data(200000, 'x');
  // This blocking write ends before the loop reads a byte, so the data has to fit into the
  // kernel's socket buffers.
  asio::write(client, asio::buffer(data + "end"));
  EXPECT_TRUE(RunUntil([&] { return seen.size() == data.size() + 3; }));
  EXPECT_TRUE(seen.ends_with("xend"));
}

TEST_F(ServerSocketTest, PeerThatClosesIsForgotten) {
  auto listener = Listen();
  {
    auto client = Connect(listener->BoundPort());
    ASSERT_TRUE(RunUntil([&] { return listener->ActiveConnections() == 1; }));
  }
  // Leaving the block closed the client; the loop has to run to notice that and drop the
  // connection.
  ASSERT_TRUE(RunUntil([&] { return listener->Connections().empty(); }));
}

}  // namespace
}  // namespace ostrel::platform
