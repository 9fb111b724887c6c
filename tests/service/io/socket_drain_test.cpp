/*
 * Checks two halves of reading a non-blocking socket over a real loopback connection: a read that
 * also tells whether the caller may now wait, and a wait that has to end for whatever arrives
 * after the last drain. The fixture connects both sockets and reads its own end dry, so its tests
 * start where waiting is allowed. They act through the peer, run the event loop on the test's own
 * thread until the handler stores a result, and then read to see what is there.
 */
#include "io/socket_drain.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace ostrel::io {
namespace {

using namespace std::chrono_literals;

// A connected pair on loopback; `ours` is non-blocking and read dry.
class SocketDrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, which local_endpoint() then reports. The blocking
    // connect can come before accept on one thread because the kernel completes the handshake from
    // the listen queue.
    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
    peer_.connect(acceptor.local_endpoint());
    acceptor.accept(ours_);
    ours_.non_blocking(true);
    PrepareDrainReads(ours_);
    EXPECT_EQ(Drain(), 0u);
  }

  // Reads until a read says the caller can wait.
  std::size_t Drain() {
    std::size_t total = 0;
    for (;;) {
      std::error_code ec;
      const DrainRead read = ReadSomeAndTellIfDry(ours_, buffer_, ec);
      EXPECT_TRUE(!ec || ec == asio::error::would_block) << ec.message();
      total += read.bytes;
      // Any error but would_block ends the loop too, whatever can_wait says, so a closed or broken
      // stream cannot keep it reading forever.
      if (read.can_wait || (ec && ec != asio::error::would_block)) return total;
    }
  }

  void Send(std::size_t count) {
    asio::write(peer_, asio::buffer(std::string(count, 'x')));
    std::this_thread::sleep_for(20ms);  // on loopback the bytes are in by then
  }

  DrainRead ReadOnce(std::error_code& ec) { return ReadSomeAndTellIfDry(ours_, buffer_, ec); }

  void Wait() {
    // An engaged result_ means the handler ran; the code inside tells how, and an empty code is
    // success.
    WaitReadableAfterDrain(ours_, [this](const std::error_code& ec) { result_ = ec; });
  }

  // Runs the loop until the wait is over or a second has gone by.
  void RunForAWhile(std::chrono::milliseconds limit = 1000ms) {
    // An io_context that ran out of work stays stopped and run_for would return at once; restart()
    // lets the next wait run.
    io_.restart();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!result_ && std::chrono::steady_clock::now() < until) io_.run_for(10ms);
  }

  // Declared before the sockets so that it outlives them: members are destroyed in reverse order.
  asio::io_context io_;
  asio::ip::tcp::socket ours_{io_};
  asio::ip::tcp::socket peer_{io_};
  std::optional<std::error_code> result_;
  std::array<std::byte, 4096> buffer_;
};

TEST_F(SocketDrainTest, AReadThatTakesEverythingLetsTheCallerWait) {
  Send(100);
  std::error_code ec;
  const DrainRead read = ReadOnce(ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(read.bytes, 100u);
  EXPECT_TRUE(read.can_wait);
}

TEST_F(SocketDrainTest, AFullReadWithBytesBehindItSaysReadAgain) {
  // 4096 + 10 = 4106 bytes: the first read fills the buffer and leaves 10, which the second takes
  // with room to spare.
  Send(buffer_.size() + 10);
  std::error_code ec;
  const DrainRead first = ReadOnce(ec);
  EXPECT_EQ(first.bytes, buffer_.size());
  EXPECT_FALSE(first.can_wait);
  const DrainRead second = ReadOnce(ec);
  EXPECT_EQ(second.bytes, 10u);
  EXPECT_TRUE(second.can_wait);
}

TEST_F(SocketDrainTest, AShortReadWithTheEndOfTheStreamBehindItSaysReadAgain) {
  asio::write(peer_, asio::buffer(std::string("request")));
  peer_.shutdown(asio::socket_base::shutdown_send);
  std::this_thread::sleep_for(20ms);
  std::error_code ec;
  const DrainRead read = ReadOnce(ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(read.bytes, 7u);
  EXPECT_FALSE(read.can_wait) << "the end of the stream raises no edge of its own: it must be read";
  ReadOnce(ec);
  EXPECT_EQ(ec, asio::error::eof);
}

TEST_F(SocketDrainTest, AReadThatWouldBlockLetsTheCallerWait) {
  std::error_code ec;
  const DrainRead read = ReadOnce(ec);
  EXPECT_EQ(ec, asio::error::would_block);
  EXPECT_TRUE(read.can_wait);
}

TEST_F(SocketDrainTest, EndsWhenBytesComeAndNotBefore) {
  Wait();
  RunForAWhile(100ms);
  EXPECT_FALSE(result_) << "no byte came, yet the wait ended";
  asio::write(peer_, asio::buffer(std::string("abc")));
  RunForAWhile();
  ASSERT_TRUE(result_);
  EXPECT_FALSE(*result_);
  // The wait itself takes no bytes, so all three are still there to read.
  EXPECT_EQ(Drain(), 3u);
}

TEST_F(SocketDrainTest, BytesThatCameBetweenTheDrainAndTheWaitEndItAtOnce) {
  // The bytes are in before the wait begins and nothing follows them, so the wait has to notice
  // what is already there.
  Send(3);
  Wait();
  RunForAWhile();
  ASSERT_TRUE(result_);
  EXPECT_FALSE(*result_);
  EXPECT_EQ(Drain(), 3u);
}

TEST_F(SocketDrainTest, WaitsAgainAfterEachDrainForManyChunks) {
  for (int i = 0; i < 200; ++i) {
    // A result left from the round before would make RunForAWhile() return before this wait had
    // run.
    result_.reset();
    Wait();
    asio::write(peer_, asio::buffer(std::string("x")));
    RunForAWhile();
    ASSERT_TRUE(result_) << "chunk " << i;
    ASSERT_EQ(Drain(), 1u) << "chunk " << i;
  }
}

TEST_F(SocketDrainTest, ThePeerClosingEndsIt) {
  Wait();
  peer_.close();
  RunForAWhile();
  ASSERT_TRUE(result_);
  std::array<char, 16> buffer;
  std::error_code ec;
  ours_.read_some(asio::buffer(buffer), ec);
  EXPECT_EQ(ec, asio::error::eof);
}

TEST_F(SocketDrainTest, ClosingTheSocketAbortsIt) {
  Wait();
  ours_.close();
  RunForAWhile();
  ASSERT_TRUE(result_);
  EXPECT_EQ(*result_, asio::error::operation_aborted);
}

// Builds its own loop instead of using the fixture's, since the loop has to be destroyed inside
// the test. The handler holds a copy of the pointer: a count of 2 shows it is still queued, and a
// count of 1 with the value still 0 shows it was freed without being called.
TEST(SocketDrainLifetime, AWaitStillQueuedWhenTheLoopGoesAwayFreesItsHandler) {
  auto held = std::make_shared<int>(0);
  {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket peer(io), ours(io);
    peer.connect(acceptor.local_endpoint());
    acceptor.accept(ours);
    ours.non_blocking(true);
    PrepareDrainReads(ours);
    WaitReadableAfterDrain(ours, [held](const std::error_code&) { ++*held; });
    io.run_for(10ms);
    EXPECT_EQ(held.use_count(), 2);
  }
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(*held, 0);
}

}  // namespace
}  // namespace ostrel::io
