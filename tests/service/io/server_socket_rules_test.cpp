// A listener's rules on real loopback sockets: the address it listens on,
// whom it admits, and how its clients share it. Every client source address
// is on 127.0.0.0/8 or ::1; every wait is bounded.
#include "io/server_socket.h"

#include "listener_options.h"
#include "tcp_target.h"
#include "test_ports.h"

#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::io {
namespace {

using namespace std::chrono_literals;

const asio::ip::address kLoopback1 = asio::ip::make_address("127.0.0.1");
const asio::ip::address kLoopback2 = asio::ip::make_address("127.0.0.2");
const asio::ip::address kLoopback3 = asio::ip::make_address("127.0.0.3");

// Opening fails where the system has no IPv6, binding where ::1 is not configured. Port 0 lets the
// system choose, so a busy port cannot be mistaken for a missing address.
bool HasIpv6Loopback() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io);
  std::error_code ec;
  probe.open(asio::ip::tcp::v6(), ec);
  if (!ec) probe.bind({asio::ip::address_v6::loopback(), 0}, ec);
  return !ec;
}

// The rules a device side's options name, read through the Target grammar.
ListenerRules RulesOf(const std::string& options) {
  // Only the rules are taken from this text; the port the tests listen on is the fixture's port_.
  const TcpTargetParse parsed = ParseTcpTarget("1," + options);
  EXPECT_TRUE(parsed.ok()) << options;
  return ListenerRules::From(parsed.target.device);
}

// Keeps what the listener reports in the order it came. The tests run the loop on their own
// thread, so nothing here needs a lock.
struct Recorded final : ListenerEvents {
  std::string read;
  std::vector<const ClientConnection*> readers;
  std::vector<asio::ip::address> not_admitted;
  std::vector<std::string> no_longer_admitted;
  std::vector<std::size_t> over_limit;
  std::vector<std::string> replaced;  // the old client's peer, then the newcomer's
  std::vector<std::string> idle;

  void ClientRead(ClientConnection& from, Chunk chunk, ChunkDelivery&) override {
    // A bare pointer, good only while the listener still holds that connection.
    readers.push_back(&from);
    read.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  }
  void ClientFailed(const ClientConnection&, const std::error_code&) override {}
  void ClientDropped(const ClientConnection&) override {}
  void AcceptFailed(std::uint16_t, const std::error_code&) override {}
  void ClientRefused(std::uint16_t, std::size_t) override {}
  void ClientNotAdmitted(std::uint16_t, const asio::ip::address& peer) override { not_admitted.push_back(peer); }
  void ClientNoLongerAdmitted(const ClientConnection& client) override {
    no_longer_admitted.push_back(client.PeerAddress());
  }
  void ClientOverLimit(std::uint16_t, const asio::ip::address&, std::size_t max_clients) override {
    over_limit.push_back(max_clients);
  }
  // Adds two entries for one replacement, so a single one gives a size of 2. Both are stored as
  // text and stay readable after the old client is gone.
  void ClientReplaced(const ClientConnection& old_client, const asio::ip::tcp::endpoint& newcomer) override {
    replaced.push_back(old_client.PeerText());
    replaced.push_back(newcomer.address().to_string() + ":" + std::to_string(newcomer.port()));
  }
  void ClientIdle(const ClientConnection& client) override { idle.push_back(client.PeerText()); }
};

// What a client got from the listener: bytes, and whether it saw the end.
struct Received {
  std::string bytes;
  bool ended = false;
};

class ListenerRulesTest : public ::testing::Test {
 protected:
  // The rules go in before Activate because they carry the address to bind, and so that the very
  // first client is already judged by them.
  std::shared_ptr<ServerSocket> Listen(ListenerRules rules) {
    auto listener = std::make_shared<ServerSocket>(io_, port_, events_);
    listener->SetRules(std::move(rules));
    listener->Activate();
    return listener;
  }

  // A client from the source address given, connected to to:port_.
  asio::ip::tcp::socket Connect(const asio::ip::address& from, const asio::ip::address& to) {
    asio::ip::tcp::socket s(io_);
    s.open(to.is_v4() ? asio::ip::tcp::v4() : asio::ip::tcp::v6());
    // Binding before connecting fixes the source address the listener will judge; port 0 leaves
    // the port to the system.
    s.bind({from, 0});
    // This returns once the system has queued the connection. The listener accepts it only when
    // io_ runs, so tests must call RunUntil before they look at the result.
    s.connect({to, port_});
    return s;
  }

  template <typename Done>
  bool RunUntil(Done done, std::chrono::milliseconds timeout = 2s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < until) {
      // A context that ran out of work stays stopped, and run_for would return at once without
      // this. The slices of 5 ms let done() be asked often; a done() that is always false simply
      // runs the loop for the whole timeout.
      io_.restart();
      io_.run_for(5ms);
    }
    return done();
  }

  // Runs the loop for the time given, or until the client sees its end.
  Received ReceiveFor(asio::ip::tcp::socket& client, std::chrono::milliseconds duration) {
    Received got;
    // Listener and client share this thread: a blocking read would keep the listener from ever
    // sending what the read waits for.
    client.non_blocking(true);
    RunUntil(
        [&] {
          char buffer[256];
          std::error_code ec;
          const std::size_t n = client.read_some(asio::buffer(buffer), ec);
          if (!ec) got.bytes.append(buffer, n);
          // Closing a socket that still holds unread input makes Linux send a reset instead of a
          // normal end, so both count. Having nothing to read yet is also an error code here, and
          // is passed over.
          if (ec == asio::error::eof || ec == asio::error::connection_reset) got.ended = true;
          return got.ended;
        },
        duration);
    return got;
  }

  std::size_t Connected(const ServerSocket& listener) const {
    const auto& clients = listener.Connections();
    // The list may still hold connections that are closed, so its size alone would count too many.
    return static_cast<std::size_t>(std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->Connected(); }));
  }

  // Members are destroyed in reverse order: io_ goes first, with the handlers it still holds,
  // while the events_ they may refer to is still there.
  const std::uint16_t port_ = test::FreePort();
  Recorded events_;
  asio::io_context io_;
};

TEST_F(ListenerRulesTest, AClientFromElsewhereIsClosedBeforeAByteIsReadOrSent) {
  auto listener = Listen(RulesOf("allow=127.0.0.1"));
  auto refused = Connect(kLoopback2, kLoopback1);
  // It speaks at once; none of it may reach the listener's owner.
  asio::write(refused, asio::buffer(std::string("write coil")));
  auto admitted = Connect(kLoopback1, kLoopback1);
  asio::write(admitted, asio::buffer(std::string("hello")));
  // The text is collected from all clients, so one byte from the refused client would keep this
  // from ever being equal.
  ASSERT_TRUE(RunUntil([&] { return events_.read == "hello"; }));

  const Received got = ReceiveFor(refused, 2s);
  EXPECT_TRUE(got.ended);
  EXPECT_EQ(got.bytes, "");
  ASSERT_EQ(events_.not_admitted.size(), 1u);
  EXPECT_EQ(events_.not_admitted[0], kLoopback2);
  EXPECT_EQ(listener->RefusedByAddress(), 1u);
  // The five bytes of "hello"; the ten of "write coil" are not counted.
  EXPECT_EQ(listener->BytesFromClients(), 5u);
  ASSERT_EQ(Connected(*listener), 1u);
  EXPECT_EQ(listener->Connections().front()->PeerAddress(), "127.0.0.1");

  // The admitted client is served as ever.
  ChunkDelivery delivery(nullptr);
  const std::string answer = "answer";
  listener->Deliver(Chunk(reinterpret_cast<const std::byte*>(answer.data()), answer.size()), delivery);
  delivery.Finish();
  EXPECT_EQ(ReceiveFor(admitted, 300ms).bytes, "answer");
}

TEST_F(ListenerRulesTest, EachRefusalIsCountedAndNetworksAdmitTheirWholeRange) {
  auto listener = Listen(RulesOf("allow=127.0.0.0/31+127.0.0.3"));
  // Holds the sockets open; an admitted client that went out of scope would no longer count as
  // connected.
  std::vector<asio::ip::tcp::socket> clients;
  for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.2"}) {
    clients.push_back(Connect(asio::ip::make_address(from), kLoopback1));
  }
  ASSERT_TRUE(RunUntil([&] { return listener->RefusedByAddress() == 3 && Connected(*listener) == 2; }));
  EXPECT_EQ(events_.not_admitted,
            (std::vector<asio::ip::address>{kLoopback2, asio::ip::make_address("127.0.0.4"), kLoopback2}));
}

TEST_F(ListenerRulesTest, NoAllowListAdmitsEveryone) {
  auto listener = Listen({});
  auto a = Connect(kLoopback2, kLoopback1);
  auto b = Connect(kLoopback3, kLoopback1);
  ASSERT_TRUE(RunUntil([&] { return Connected(*listener) == 2; }));
  EXPECT_EQ(listener->RefusedByAddress(), 0u);
  // Without bind= the listener takes all IPv4 addresses, and no IPv6 one.
  EXPECT_EQ(listener->BoundAddress(), asio::ip::address_v4::any());
}

TEST_F(ListenerRulesTest, NewRulesCloseTheClientsTheyNoLongerAdmit) {
  auto listener = Listen({});
  auto kept = Connect(kLoopback1, kLoopback1);
  auto dropped = Connect(kLoopback2, kLoopback1);
  ASSERT_TRUE(RunUntil([&] { return Connected(*listener) == 2; }));
  // Takes effect within the call: the two checks that follow pass without the loop running in
  // between.
  listener->SetRules(RulesOf("allow=127.0.0.1"));
  EXPECT_EQ(events_.no_longer_admitted, std::vector<std::string>{"127.0.0.2"});
  EXPECT_EQ(listener->ClosedNoLongerAdmitted(), 1u);
  EXPECT_TRUE(ReceiveFor(dropped, 2s).ended);
  // Only the passing of time can show that nothing happens, so this waits the full 100 ms.
  EXPECT_FALSE(ReceiveFor(kept, 100ms).ended);
  EXPECT_EQ(Connected(*listener), 1u);
  // And a newcomer from the dropped address is refused.
  auto again = Connect(kLoopback2, kLoopback1);
  EXPECT_TRUE(ReceiveFor(again, 2s).ended);
  EXPECT_EQ(listener->RefusedByAddress(), 1u);
}

TEST_F(ListenerRulesTest, ListensOnTheBoundAddressOnly) {
  auto listener = Listen(RulesOf("bind=127.0.0.3"));
  EXPECT_EQ(listener->BoundAddress(), kLoopback3);
  auto client = Connect(kLoopback1, kLoopback3);
  ASSERT_TRUE(RunUntil([&] { return Connected(*listener) == 1; }));
  asio::ip::tcp::socket elsewhere(io_);
  std::error_code ec;
  // connect opens the socket by itself. A listener on all addresses would have accepted this, so
  // the refusal shows that the bound address is the only one.
  elsewhere.connect({kLoopback1, port_}, ec);
  EXPECT_EQ(ec, asio::error::connection_refused);
}

TEST_F(ListenerRulesTest, ListensOnIpv6LoopbackOnly) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  auto listener = Listen(RulesOf("bind=[::1]"));
  EXPECT_EQ(listener->BoundAddress(), asio::ip::address_v6::loopback());
  auto client = Connect(asio::ip::address_v6::loopback(), asio::ip::address_v6::loopback());
  ASSERT_TRUE(RunUntil([&] { return Connected(*listener) == 1; }));
  EXPECT_EQ(listener->Connections().front()->PeerAddress(), "::1");
  asio::ip::tcp::socket v4(io_);
  std::error_code ec;
  v4.connect({kLoopback1, port_}, ec);
  EXPECT_EQ(ec, asio::error::connection_refused);
}

TEST_F(ListenerRulesTest, DualStackTakesBothFamiliesAndJudgesIpv4ClientsByTheirIpv4Form) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  auto listener = Listen(RulesOf("bind=[::],allow=127.0.0.1+::1"));
  auto v4 = Connect(kLoopback1, kLoopback1);
  auto v6 = Connect(asio::ip::address_v6::loopback(), asio::ip::address_v6::loopback());
  auto refused = Connect(kLoopback2, kLoopback1);
  ASSERT_TRUE(RunUntil([&] { return Connected(*listener) == 2 && listener->RefusedByAddress() == 1; }));
  // The peer keeps its mapped form in reports even though the rule compared the IPv4 one. The
  // index follows the order in which the clients connected.
  EXPECT_EQ(listener->Connections()[0]->PeerAddress(), "::ffff:127.0.0.1");
  EXPECT_EQ(listener->Connections()[1]->PeerAddress(), "::1");
  ASSERT_EQ(events_.not_admitted.size(), 1u);
  EXPECT_EQ(events_.not_admitted[0], asio::ip::make_address("::ffff:127.0.0.2"));
  EXPECT_TRUE(ReceiveFor(refused, 2s).ended);
}

TEST_F(ListenerRulesTest, MaxClientsClosesTheFurtherOnesAtOnce) {
  auto listener = Listen(RulesOf("maxclients=2"));
  auto first = Connect(kLoopback1, kLoopback1);
  auto second = Connect(kLoopback1, kLoopback1);
  ASSERT_TRUE(RunUntil([&] { return Connected(*listener) == 2; }));
  auto third = Connect(kLoopback1, kLoopback1);
  asio::write(third, asio::buffer(std::string("x")));
  EXPECT_TRUE(ReceiveFor(third, 2s).ended);
  // The braces make one element with the value 2, the limit that was reported, and not two zeros.
  EXPECT_EQ(events_.over_limit, std::vector<std::size_t>{2});
  EXPECT_EQ(listener->RefusedOverLimit(), 1u);
  EXPECT_EQ(events_.read, "");
  // A client that left gives its place up, though its end is kept a while
  // for what might still be sent to it.
  first.close();
  // Gives the listener time to see the first client's end. The fourth would otherwise find both
  // places taken and be refused.
  RunUntil([] { return false; }, 100ms);
  auto fourth = Connect(kLoopback1, kLoopback1);
  asio::write(fourth, asio::buffer(std::string("in")));
  ASSERT_TRUE(RunUntil([&] { return events_.read == "in"; }));
  // Still the third client's refusal alone, so the fourth got in without being counted.
  EXPECT_EQ(listener->RefusedOverLimit(), 1u);
}

TEST_F(ListenerRulesTest, ExclusiveReplacesTheOldClientWithTheNewOne) {
  auto listener = Listen(RulesOf("exclusive"));
  auto old_client = Connect(kLoopback2, kLoopback1);
  ASSERT_TRUE(RunUntil([&] { return Connected(*listener) == 1; }));
  // Taken now, because the connection leaves the list once the newcomer replaces it.
  const std::string old_peer = listener->Connections().front()->PeerText();
  auto new_client = Connect(kLoopback3, kLoopback1);
  ASSERT_TRUE(RunUntil([&] { return listener->Replaced() == 1; }));
  EXPECT_TRUE(ReceiveFor(old_client, 2s).ended);
  ASSERT_EQ(events_.replaced.size(), 2u);
  EXPECT_EQ(events_.replaced[0], old_peer);
  // The client's own end is the peer as the listener sees it, so the two texts must be equal, port
  // included.
  EXPECT_EQ(events_.replaced[1], new_client.local_endpoint().address().to_string() + ":" +
                                     std::to_string(new_client.local_endpoint().port()));
  ASSERT_TRUE(RunUntil([&] { return Connected(*listener) == 1; }));
  // The newcomer relays both ways.
  asio::write(new_client, asio::buffer(std::string("ping")));
  ASSERT_TRUE(RunUntil([&] { return events_.read == "ping"; }));
  // Replies would go astray if the bytes were credited to the old client, so the source is checked
  // as well as the text.
  EXPECT_EQ(events_.readers.back()->PeerAddress(), "127.0.0.3");
  ChunkDelivery delivery(nullptr);
  const std::string answer = "pong";
  listener->Deliver(Chunk(reinterpret_cast<const std::byte*>(answer.data()), answer.size()), delivery);
  delivery.Finish();
  EXPECT_EQ(ReceiveFor(new_client, 300ms).bytes, "pong");
}

TEST_F(ListenerRulesTest, IdleClosesASilentClientAndKeepsOneThatSpeaks) {
  auto listener = Listen(RulesOf("idle=1"));
  // Read before the client connects, so the time measured is never shorter than the client's real
  // silence and the check for at least 1 s holds.
  const auto start = std::chrono::steady_clock::now();
  auto silent = Connect(kLoopback2, kLoopback1);
  auto speaking = Connect(kLoopback3, kLoopback1);
  ASSERT_TRUE(RunUntil([&] { return Connected(*listener) == 2; }));
  std::optional<std::chrono::steady_clock::duration> silent_closed;
  // Every 200 ms a byte, for 2.4 s: past twice the idle time.
  for (int i = 0; i < 12; ++i) {
    asio::write(speaking, asio::buffer(std::string("k")));
    RunUntil([] { return false; }, 200ms);
    // Looked at once a round, so the time noted may be about 200 ms late, but never early.
    if (!silent_closed && listener->ClosedIdle() == 1) silent_closed = std::chrono::steady_clock::now() - start;
  }
  // Also the upper bound: if the silent client was not closed within the twelve rounds, the value
  // is still empty.
  ASSERT_TRUE(silent_closed.has_value());
  EXPECT_GE(*silent_closed, 1s);
  EXPECT_TRUE(ReceiveFor(silent, 500ms).ended);
  EXPECT_EQ(events_.idle.size(), 1u);
  EXPECT_TRUE(events_.idle.front().starts_with("127.0.0.2:"));
  EXPECT_EQ(Connected(*listener), 1u);
  // The speaking client joined last, so it is at the back whether or not the closed one is still
  // listed.
  EXPECT_EQ(listener->Connections().back()->PeerAddress(), "127.0.0.3");
  EXPECT_EQ(events_.read, std::string(12, 'k'));
}

TEST_F(ListenerRulesTest, ReadingHeldIsNotSilence) {
  auto listener = Listen(RulesOf("idle=1"));
  auto client = Connect(kLoopback1, kLoopback1);
  ASSERT_TRUE(RunUntil([&] { return Connected(*listener) == 1; }));
  // While reading is held the listener cannot know whether the client speaks, so that time must
  // not count as idle. The 1.8 s below are well past the limit of 1 s.
  listener->Connections().front()->HoldReading();
  RunUntil([] { return false; }, 1800ms);
  EXPECT_EQ(listener->ClosedIdle(), 0u);
  listener->Connections().front()->ReleaseReading();
  // Once reading is released the client really is silent, and the rule must work again: the hold
  // suspends it and does not turn it off.
  ASSERT_TRUE(RunUntil([&] { return listener->ClosedIdle() == 1; }, 3s));
}

}  // namespace
}  // namespace ostrel::io
