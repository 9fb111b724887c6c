// The live trace of the real ostrel: raw TCP and serial entries and a
// gateway entry with libmodbus slaves, traced through the control channel
// as `ostrel /trace` reads it, and the command itself with its capture.
#include "control/control_stream.h"
#include "control/linux/control_place.h"
#include "control/protocol.h"
#include "loopback.h"
#include "modbus/adu.h"
#include "modbus_bus.h"
#include "ostrel_process.h"
#include "test_ports.h"
#include "trace/trace_event.h"
#include "trace/trace_text.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {
namespace {

using trace::Direction;
using trace::Event;

// The port the kernel chose for the client's own end of the connection, in host byte order. The
// service sees it as the peer's port, which lets a test tell which of its clients a traced event
// names.
std::uint16_t LocalPortOf(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

// Goes by the string's length, so bytes after a NUL are kept if the string was built with an
// explicit length.
trace::Bytes BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint16_t> FreePorts(int n) {
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < n; ++i) ports.push_back(FreePort());
  return ports;
}

// A trace read in the test's process, as `ostrel /trace` reads it.
class TraceTap {
 public:
  // The client code finds the service's control socket through this variable. It is set before the
  // thread starts, since changing the environment while another thread reads it is a data race. It
  // holds for the whole test process, so each new tap redirects later lookups.
  TraceTap(const std::filesystem::path& runtime, nlohmann::json options = nlohmann::json::object()) {
    ::setenv("RUNTIME_DIRECTORY", runtime.c_str(), 1);
    thread_ = std::thread([this, options] {
      control::Request request{std::string(control::kTraceVerb), options};
      // Occupies the thread until the stream ends or the last callback reports that stop_ is set.
      // The line callback decodes first and takes the lock only to store the result, so readers
      // are held up briefly.
      const auto result = platform::StreamService(
          request, 10s,
          [this](std::string_view line) {
            std::string error;
            auto event = trace::DecodeEvent(line, error);
            std::lock_guard lock(mutex_);
            if (event) {
              events_.push_back(*event);
            } else {
              errors_.push_back(error);
            }
          },
          [this] { return stop_.load(); });
      // The stream's closing message is kept so that Attach can show why no event ever came.
      std::lock_guard lock(mutex_);
      ended_ = result.message;
    });
  }
  // The flag must be set before the join, or the join could wait for a stream that has no reason
  // to end. The join must come before the members go, because the callbacks use them.
  ~TraceTap() {
    stop_ = true;
    thread_.join();
  }

  // Returns a copy, so callers can walk the events without the lock while new ones arrive.
  std::vector<Event> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Forgets what has arrived so far. An event still on its way is stored afterwards, which is why
  // Attach pauses before calling this.
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // The condition gets a fresh copy of all events each time and runs without the lock. The last
  // check after the deadline catches an event that came during the final sleep.
  bool WaitFor(const std::function<bool(const std::vector<Event>&)>& done, std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (done(Events())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return done(Events());
  }
  std::string Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::string> errors_;
  std::string ended_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Picks the events whose body is of the type Body, in their order, and pairs each with the whole
// event, which carries entry, port and time. Everything is copied, so the result may outlive the
// vector passed in; callers hand it the temporary from tap.Events(). From a chunk, a line note and
// a chunk, Of<trace::Chunk> gives two pairs.
template <class Body>
std::vector<std::pair<Event, Body>> Of(const std::vector<Event>& events) {
  std::vector<std::pair<Event, Body>> found;
  for (const auto& e : events) {
    if (const auto* body = std::get_if<Body>(&e.body)) found.emplace_back(e, *body);
  }
  return found;
}

class TraceTest : public ::testing::Test {
 protected:
  void Start(const std::string& table) {
    service_ = std::make_unique<OstrelProcess>(dir_, table);
    service_->Start();
    ASSERT_TRUE(service_->WaitUntilRunning());
  }
  // Sends probe through send until the trace shows a chunk, so that the
  // trace is known to be attached; then forgets what it saw.
  void Attach(TraceTap& tap, const std::function<void()>& send) {
    // The service reports nothing from before the trace was attached, so a single probe could be
    // lost. Up to 100 probes, each followed by a wait of at most 100 ms, give the trace about 10 s
    // to appear.
    for (int i = 0; i < 100 && tap.Events().empty(); ++i) {
      send();
      tap.WaitFor([](const auto& e) { return !e.empty(); }, 100ms);
    }
    ASSERT_FALSE(tap.Events().empty()) << tap.Ended();
    // Lets the events of the last probes arrive before they are cleared. A late one would be
    // counted among the chunks the test itself sends.
    std::this_thread::sleep_for(100ms);
    tap.Clear();
  }

  // Declared before service_, so it is destroyed after it and the service's folder outlasts the
  // process.
  TempDir dir_;
  std::unique_ptr<OstrelProcess> service_;
};

// The entry joins two TCP ports: device connects to the incoming one, ports[0], and server to
// ports[1].
TEST_F(TraceTest, ARawTcpEntryShowsEachChunkBothWaysWithItsClient) {
  const auto ports = FreePorts(2);
  Start(std::to_string(ports[0]) + ";0;2;" + std::to_string(ports[1]) + ";;\r\n");
  TcpClient device(ports[0]), server(ports[1]);
  WaitUntilAccepted(ports[0]);
  WaitUntilAccepted(ports[1]);
  TraceTap tap(service_->RuntimeFolder());
  Attach(tap, [&] {
    // The probe is read at the far end as well. Left there, it would stand in front of the text
    // the test expects to receive.
    device.Send("p");
    server.Receive(1, 1s);
  });
  device.Send("hello, line");
  ASSERT_EQ(server.Receive(11), "hello, line");
  // The length is given because the text starts with a NUL: 00 01 ff, a space, o and k make 6
  // bytes.
  server.Send(std::string("\x00\x01\xff ok", 6));
  ASSERT_EQ(device.Receive(6).size(), 6u);
  ASSERT_TRUE(tap.WaitFor([](const auto& e) { return e.size() >= 2; }));
  const auto chunks = Of<trace::Chunk>(tap.Events());
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].first.entry, 1u);
  EXPECT_EQ(chunks[0].first.port, ports[0]);
  EXPECT_EQ(chunks[0].second.direction, Direction::kIn);
  EXPECT_EQ(chunks[0].second.client, (trace::Endpoint{"127.0.0.1", LocalPortOf(device.Fd())}));
  EXPECT_EQ(chunks[0].second.bytes, BytesOf("hello, line"));
  // No size means that the bytes are the whole chunk. The next test covers a chunk that was cut.
  EXPECT_FALSE(chunks[0].second.size);
  // The server side's chunk goes out to the incoming port's clients, named
  // by the entry's incoming port and the server side's client.
  EXPECT_EQ(chunks[1].first.port, ports[0]);
  EXPECT_EQ(chunks[1].second.direction, Direction::kOut);
  EXPECT_EQ(chunks[1].second.client, (trace::Endpoint{"127.0.0.1", LocalPortOf(server.Fd())}));
  EXPECT_EQ(chunks[1].second.bytes, BytesOf(std::string("\x00\x01\xff ok", 6)));
  // Two events may fall within the same microsecond, so equal times are allowed.
  EXPECT_GE(chunks[1].first.time_us, chunks[0].first.time_us);
}

// How the 60000 bytes split into chunks depends on how the service reads them, so the test checks
// lengths and offsets and expects no particular number of chunks.
TEST_F(TraceTest, ALongChunkIsCarriedToItsBoundWithItsLength) {
  const auto ports = FreePorts(2);
  Start(std::to_string(ports[0]) + ";0;2;" + std::to_string(ports[1]) + ";;\r\n");
  TcpClient device(ports[0]), server(ports[1]);
  WaitUntilAccepted(ports[0]);
  WaitUntilAccepted(ports[1]);
  TraceTap tap(service_->RuntimeFolder());
  Attach(tap, [&] {
    device.Send("p");
    server.Receive(1, 1s);
  });
  const std::string big = PatternBytes(60000);
  device.Send(big);
  ASSERT_EQ(server.Receive(big.size()), big);
  ASSERT_TRUE(tap.WaitFor([&](const auto& e) {
    std::uint64_t total = 0;
    // A cut chunk gives its real length in size, and a whole one is as long as its bytes. Adding
    // these up reaches 60000 exactly when the last chunk has been traced, however many bytes were
    // left out of the events.
    for (const auto& [event, chunk] : Of<trace::Chunk>(e)) total += chunk.size.value_or(chunk.bytes.size());
    return total == big.size();
  }));
  std::size_t offset = 0;
  for (const auto& [event, chunk] : Of<trace::Chunk>(tap.Events())) {
    ASSERT_LE(chunk.bytes.size(), 2048u);
    // What is carried must be the beginning of the chunk, compared with the same place in what was
    // sent.
    EXPECT_EQ(std::string(chunk.bytes.begin(), chunk.bytes.end()), big.substr(offset, chunk.bytes.size()));
    // Moves on by the real length, not by the bytes carried. After a chunk of 5000 bytes carried
    // as 2048, the next one starts at 5000; stepping by 2048 would compare it with the wrong part.
    offset += chunk.size.value_or(chunk.bytes.size());
  }
}

TEST_F(TraceTest, ARawSerialEntryShowsTheClientsChunksAndTheLines) {
  PtyDevice line;
  const auto port = FreePort();
  Start(std::to_string(port) + ";0;1;" + line.SlavePath() + ";;\r\n");
  TcpClient client(port);
  WaitUntilAccepted(port);
  TraceTap tap(service_->RuntimeFolder());
  Attach(tap, [&] {
    client.Send("p");
    line.Receive(1, 1s);
  });
  client.Send("AT\r");
  ASSERT_EQ(line.Receive(3), "AT\r");
  line.Send("OK\r\n");
  ASSERT_EQ(client.Receive(4), "OK\r\n");
  ASSERT_TRUE(tap.WaitFor([](const auto& e) {
    // Counts bytes, 3 in and 4 out, because a line may deliver its text in more than one piece and
    // the number of events is not fixed.
    std::size_t n = 0;
    for (const auto& [event, chunk] : Of<trace::Chunk>(e)) n += chunk.bytes.size();
    return n >= 7;
  }));
  // Pieces are joined by direction, so the final comparison does not depend on where they were
  // split.
  trace::Bytes in, out;
  for (const auto& [event, chunk] : Of<trace::Chunk>(tap.Events())) {
    EXPECT_EQ(event.port, port);
    if (chunk.direction == Direction::kIn) {
      EXPECT_EQ(chunk.client, (trace::Endpoint{"127.0.0.1", LocalPortOf(client.Fd())}));
      in.insert(in.end(), chunk.bytes.begin(), chunk.bytes.end());
    } else {
      EXPECT_FALSE(chunk.client) << "a serial line's chunk has no client";
      out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
  }
  EXPECT_EQ(in, BytesOf("AT\r"));
  EXPECT_EQ(out, BytesOf("OK\r\n"));
}

TEST_F(TraceTest, PortsLimitTheTraceToTheirEntries) {
  const auto ports = FreePorts(4);
  Start(std::to_string(ports[0]) + ";0;2;" + std::to_string(ports[1]) + ";;\r\n" + std::to_string(ports[2]) +
        ";0;2;" + std::to_string(ports[3]) + ";;\r\n");
  TcpClient a(ports[0]), a_server(ports[1]), b(ports[2]), b_server(ports[3]);
  for (const auto p : ports) WaitUntilAccepted(p);
  // The filter names the incoming port of the second entry.
  TraceTap tap(service_->RuntimeFolder(), {{"ports", {ports[2]}}});
  Attach(tap, [&] {
    b.Send("p");
    b_server.Receive(1, 1s);
  });
  // The unwanted chunk is sent and delivered first. If the filter let it through, it would stand
  // ahead of the wanted one.
  a.Send("first");
  ASSERT_EQ(a_server.Receive(5), "first");
  b.Send("second");
  ASSERT_EQ(b_server.Receive(6), "second");
  ASSERT_TRUE(tap.WaitFor([](const auto& e) { return !e.empty(); }));
  // Gives an event that should not exist time to show itself before the count is checked.
  std::this_thread::sleep_for(200ms);
  const auto chunks = Of<trace::Chunk>(tap.Events());
  ASSERT_EQ(chunks.size(), 1u);
  // Entries are numbered from 1 in the order of the table.
  EXPECT_EQ(chunks[0].first.entry, 2u);
  EXPECT_EQ(chunks[0].second.bytes, BytesOf("second"));
}

// A gateway entry in Modbus TCP mode with one libmodbus slave on a line of
// pseudo-terminals, its master libmodbus too.
class GatewayTraceTest : public TraceTest {
 protected:
  // The pseudo-terminal bus is a member and exists by now, so the table can name its path. The
  // gateway's timeout=300 is the 300000 microseconds that the tests below compare line times with.
  void SetUp() override {
    port_ = FreePort();
    Start(std::to_string(port_) + ";0;1;" + bus_.ServicePath() + ",19200E81,modbus-tcp,timeout=300;;\r\n");
    master_ = modbus_new_tcp("127.0.0.1", port_);
    ASSERT_EQ(modbus_connect(master_), 0);
    // Far longer than the gateway's 300 ms, so the master receives the gateway's exception instead
    // of giving up first.
    modbus_set_response_timeout(master_, 5, 0);
    modbus_set_slave(master_, 1);
  }
  void TearDown() override {
    // googletest runs TearDown even after a fatal failure in SetUp, possibly before there was a
    // master to close.
    if (master_ != nullptr) {
      modbus_close(master_);
      modbus_free(master_);
    }
  }
  // The results of the reads do not matter here; they only put traffic on the line until the trace
  // shows it.
  void AttachGateway(TraceTap& tap) {
    std::uint16_t value = 0;
    Attach(tap, [&] { modbus_read_registers(master_, 0, 1, &value); });
  }
  // The transactions traced so far.
  std::vector<std::pair<Event, trace::Transaction>> Transactions(TraceTap& tap, std::size_t n) {
    // Not an ASSERT, because those cannot be used in a function that returns a value. It waits for
    // at least n, so callers check the exact number themselves.
    EXPECT_TRUE(tap.WaitFor([&](const auto& e) { return Of<trace::Transaction>(e).size() >= n; }));
    return Of<trace::Transaction>(tap.Events());
  }

  // A bus with a single slave, unit 1.
  ModbusBus bus_{{1}};
  std::uint16_t port_ = 0;
  modbus_t* master_ = nullptr;
};

struct FunctionCase {
  const char* name;
  // Makes the request and returns libmodbus's result: the number of items done, or -1 on failure.
  std::function<int(modbus_t*)> call;
  trace::Bytes request;  // the PDU the master sends
  trace::Bytes answer;   // the PDU the slave gives
  const char* words;     // what the text line says of it
};

// All requests are made first and the traced transactions are then matched with the cases by
// position, so the trace must keep the order of the requests.
TEST_F(GatewayTraceTest, EachFunctionIsTracedWithItsRequestAnswerAndMaster) {
  // The expected answers follow from the slave's contents. Holding register 7 reads 1007, 0x03ef,
  // and input register 5 reads 2005, 0x07d5. Bits are packed from the lowest up: 0x09 is 1001 in
  // binary, so of coils 0 to 3 the first and the last are on.
  const std::vector<FunctionCase> cases = {
      {"ReadCoils", [](modbus_t* m) { std::uint8_t b[4]; return modbus_read_bits(m, 0, 4, b); },
       {1, 0, 0, 0, 4}, {1, 1, 0x09}, "read coils at 0, quantity 4"},
      {"ReadDiscreteInputs", [](modbus_t* m) { std::uint8_t b[3]; return modbus_read_input_bits(m, 2, 3, b); },
       {2, 0, 2, 0, 3}, {2, 1, 0x05}, "read discrete inputs at 2, quantity 3"},
      {"ReadHoldingRegisters", [](modbus_t* m) { std::uint16_t r[2]; return modbus_read_registers(m, 7, 2, r); },
       {3, 0, 7, 0, 2}, {3, 4, 0x03, 0xef, 0x03, 0xf0}, "read holding registers at 7, quantity 2 -> 1007 1008"},
      {"ReadInputRegisters", [](modbus_t* m) { std::uint16_t r[1]; return modbus_read_input_registers(m, 5, 1, r); },
       {4, 0, 5, 0, 1}, {4, 2, 0x07, 0xd5}, "read input registers at 5, quantity 1 -> 2005"},
      {"WriteSingleCoil", [](modbus_t* m) { return modbus_write_bit(m, 1, 1); },
       {5, 0, 1, 0xff, 0}, {5, 0, 1, 0xff, 0}, "write single coil at 1"},
      {"WriteSingleRegister", [](modbus_t* m) { return modbus_write_register(m, 9, 0x1234); },
       {6, 0, 9, 0x12, 0x34}, {6, 0, 9, 0x12, 0x34}, "write single register at 9 = 4660"},
      {"WriteMultipleCoils", [](modbus_t* m) { const std::uint8_t b[3] = {1, 0, 1}; return modbus_write_bits(m, 10, 3, b); },
       {15, 0, 10, 0, 3, 1, 0x05}, {15, 0, 10, 0, 3}, "write multiple coils at 10, quantity 3"},
      {"WriteMultipleRegisters",
       [](modbus_t* m) { const std::uint16_t r[2] = {1, 2}; return modbus_write_registers(m, 20, 2, r); },
       {16, 0, 20, 0, 2, 4, 0, 1, 0, 2}, {16, 0, 20, 0, 2}, "write multiple registers at 20, quantity 2"},
      {"ReadWriteMultipleRegisters",
       [](modbus_t* m) {
         // libmodbus takes the write first, but the PDU carries the read first: read 1 register at
         // 31, then write 1 at 30. The answer is register 31, 1031 or 0x0407, and the written 7
         // does not show in it.
         const std::uint16_t w[1] = {7};
         std::uint16_t r[1];
         return modbus_write_and_read_registers(m, 30, 1, w, 31, 1, r);
       },
       {23, 0, 31, 0, 1, 0, 30, 0, 1, 2, 0, 7}, {23, 2, 0x04, 0x07}, "read/write multiple registers"},
  };
  TraceTap tap(service_->RuntimeFolder());
  AttachGateway(tap);
  // One item is enough here, since the exact bytes are compared in the trace below.
  for (const auto& c : cases) ASSERT_GE(c.call(master_), 1) << c.name << ": " << modbus_strerror(errno);
  // 43/14, which this slave does not know: answered with its exception.
  std::uint8_t raw[260];
  {
    // A raw request starts with the unit, followed by the PDU. 0x2b and 0x0e are the 43 and 14 of
    // the function's name; libmodbus adds the TCP header.
    std::vector<std::uint8_t> request{1, 0x2b, 0x0e, 0x01, 0x00};
    ASSERT_GT(modbus_send_raw_request(master_, request.data(), static_cast<int>(request.size())), 0);
    // Takes the answer as it comes, without turning an exception into an error as the ordinary
    // calls do, so an exception still gives a positive length.
    ASSERT_GT(modbus_receive_confirmation(master_, raw), 0);
  }
  // Nine cases and the raw request make 10 transactions. The exact count matters, because a stray
  // one would shift the positions used below.
  const auto traced = Transactions(tap, cases.size() + 1);
  ASSERT_EQ(traced.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [event, t] = traced[i];
    // Adds the case's name to any failure inside the loop.
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(event.entry, 1u);
    EXPECT_EQ(event.port, port_);
    EXPECT_EQ(t.framing, ModbusMode::kTcp);
    EXPECT_EQ(t.master.address, "127.0.0.1");
    EXPECT_NE(t.master.port, 0);
    EXPECT_EQ(t.unit, 1);
    EXPECT_EQ(t.request, cases[i].request);
    EXPECT_EQ(t.answer, cases[i].answer);
    EXPECT_EQ(t.outcome, trace::Outcome::kAnswered);
    EXPECT_EQ(t.retries, 0u);
    // The line was really used, and for less than the 300 ms after which the gateway would have
    // given up.
    EXPECT_GT(t.line_us, 0u);
    EXPECT_LT(t.line_us, 300000u);
    const std::string text = trace::FormatEvent(event);
    EXPECT_NE(text.find(cases[i].words), std::string::npos) << text;
  }
  const auto& [event, t] = traced.back();
  // libmodbus's slave cannot frame a request of a function it does not
  // know, and stays silent: the gateway's timeout answers.
  EXPECT_EQ(t.request, (trace::Bytes{0x2b, 0x0e, 0x01, 0x00}));
  // An exception repeats the function code with its top bit set, 0x2b | 0x80 = 0xab. Code 0x0b is
  // Modbus's exception for a gateway whose target device did not respond.
  EXPECT_EQ(t.answer, (trace::Bytes{0xab, 0x0b}));
  EXPECT_EQ(t.outcome, trace::Outcome::kTimeout);
  EXPECT_NE(trace::FormatEvent(event).find("device identification"), std::string::npos) << trace::FormatEvent(event);
}

TEST_F(GatewayTraceTest, AnExceptionATimeoutNoiseAndAStaleAnswerAreTraced) {
  TraceTap tap(service_->RuntimeFolder());
  AttachGateway(tap);
  std::uint16_t r[2];
  // Past the slave's registers: its exception.
  EXPECT_EQ(modbus_read_registers(master_, ModbusSlave::kRegisters, 2, r), -1);
  // A unit nobody is: the gateway's timeout and its exception 0x0B.
  modbus_set_slave(master_, 7);
  // The request for unit 7 fails for the master just as the one before it did. The trace tells the
  // two apart: the first was answered by the slave, the second ended by timeout.
  EXPECT_EQ(modbus_read_registers(master_, 0, 1, r), -1);
  modbus_set_slave(master_, 1);
  auto traced = Transactions(tap, 2);
  ASSERT_EQ(traced.size(), 2u);
  // 0x83 is function 3 with its top bit set, and 2 is the exception for an illegal data address.
  EXPECT_EQ(traced[0].second.answer, (trace::Bytes{0x83, 0x02}));
  EXPECT_EQ(traced[0].second.outcome, trace::Outcome::kAnswered);
  EXPECT_EQ(traced[1].second.unit, 7);
  EXPECT_EQ(traced[1].second.answer, (trace::Bytes{0x83, 0x0b}));
  EXPECT_EQ(traced[1].second.outcome, trace::Outcome::kTimeout);
  // A unit that stays silent costs the line the full timeout, 300 ms at the least.
  EXPECT_GE(traced[1].second.line_us, 300000u);
  EXPECT_NE(trace::FormatEvent(traced[1].first).find("exception 11"), std::string::npos);

  // Noise on an idle line, once an answer has ended the timeout's quiet.
  ASSERT_EQ(modbus_read_registers(master_, 0, 1, r), 1);
  // The answer just read must be over and the line idle, so that the next bytes are not taken for
  // a part of it.
  std::this_thread::sleep_for(200ms);
  // The length is explicit because the second byte is NUL.
  bus_.Noise(std::string("\xff\x00\x55", 3));
  ASSERT_TRUE(tap.WaitFor([](const auto& e) { return !Of<trace::LineNote>(e).empty(); }));
  auto notes = Of<trace::LineNote>(tap.Events());
  EXPECT_EQ(notes[0].second.what, trace::LineNoteKind::kNoise);
  EXPECT_EQ(notes[0].second.bytes, BytesOf(std::string("\xff\x00\x55", 3)));
  EXPECT_EQ(notes[0].first.port, port_);
  std::this_thread::sleep_for(500ms);
  tap.Clear();
}

// A whole answer of another unit, good CRC and all, while the request in
// flight waits for its slow slave: dropped as stale, traced as such.
TEST_F(TraceTest, AStaleAnswerIsTracedAndTheRequestStillGetsItsOwn) {
  // The slave answers after 250 ms and the gateway waits up to 1000 ms. That leaves a window in
  // which a foreign frame can arrive while the request is still pending.
  ModbusBus bus({1}, 250ms);
  const auto port = FreePort();
  Start(std::to_string(port) + ";0;1;" + bus.ServicePath() + ",19200E81,modbus-tcp,timeout=1000;;\r\n");
  modbus_t* master = modbus_new_tcp("127.0.0.1", port);
  ASSERT_EQ(modbus_connect(master), 0);
  modbus_set_response_timeout(master, 5, 0);
  modbus_set_slave(master, 1);
  TraceTap tap(service_->RuntimeFolder());
  std::uint16_t r[1];
  Attach(tap, [&] { modbus_read_registers(master, 0, 1, r); });
  std::vector<std::uint8_t> stale;
  // Unit 1's answer with two registers, where one was asked for.
  modbus::AppendRtuFrame(stale, 1, std::vector<std::uint8_t>{0x03, 0x04, 0x00, 0x2a, 0x00, 0x2b});
  // The read below blocks, so the frame has to come from another thread. At 100 ms it falls after
  // the request and before the slave's answer at 250 ms. Its unit and function match the request;
  // the byte count does not, 4 where one register makes 2.
  std::thread injector([&] {
    std::this_thread::sleep_for(100ms);
    bus.Noise(std::string(stale.begin(), stale.end()));
  });
  // Not fatal on purpose of the join: leaving the test here with the thread still joinable would
  // end the whole test process.
  EXPECT_EQ(modbus_read_registers(master, 4, 1, r), 1);
  injector.join();
  // Register 4 holds 1004. The injected frame would have given 0x2a, or 42.
  EXPECT_EQ(r[0], 1004);
  // The dropped frame and the finished transaction are separate events, so both are waited for.
  ASSERT_TRUE(tap.WaitFor([](const auto& e) {
    return !Of<trace::LineNote>(e).empty() && !Of<trace::Transaction>(e).empty();
  }));
  const auto notes = Of<trace::LineNote>(tap.Events());
  EXPECT_EQ(notes[0].second.what, trace::LineNoteKind::kStale);
  EXPECT_EQ(notes[0].second.bytes, trace::Bytes(stale.begin(), stale.end()));
  const auto traced = Of<trace::Transaction>(tap.Events());
  EXPECT_EQ(traced[0].second.outcome, trace::Outcome::kAnswered);
  // Two data bytes, 0x03ec = 1004: the slave's own answer and nothing of the dropped frame.
  EXPECT_EQ(traced[0].second.answer, (trace::Bytes{0x03, 0x02, 0x03, 0xec}));
  modbus_close(master);
  modbus_free(master);
}

// An RTU-over-TCP master's transactions carry its framing and no
// transaction id; a unit that never answers gives it silence, traced as a
// timeout with no answer.
TEST_F(TraceTest, AnRtuMastersTransactionsAreTracedInItsFraming) {
  ModbusBus bus({1});
  const auto port = FreePort();
  Start(std::to_string(port) + ";0;1;" + bus.ServicePath() + ",19200E81,modbus-rtu,timeout=300;;\r\n");
  TcpClient master(port);
  WaitUntilAccepted(port);
  // Builds an RTU frame as a string for TcpClient: unit, PDU and a two-byte CRC. A PDU of 5 bytes
  // makes a frame of 8.
  const auto frame = [](std::uint8_t unit, std::vector<std::uint8_t> pdu) {
    std::vector<std::uint8_t> bytes;
    modbus::AppendRtuFrame(bytes, unit, pdu);
    return std::string(bytes.begin(), bytes.end());
  };
  TraceTap tap(service_->RuntimeFolder());
  Attach(tap, [&] {
    master.Send(frame(1, {0x03, 0x00, 0x00, 0x00, 0x01}));
    // The answer with one register is 7 bytes: unit, function, byte count, two of data and two of
    // CRC. Reading all of it leaves the stream clean for the write that follows.
    master.Receive(7, 1s);
  });
  master.Send(frame(1, {0x06, 0x00, 0x05, 0x00, 0x63}));
  // A slave confirms a single write by repeating the request, so 8 bytes come back.
  ASSERT_EQ(master.Receive(8).size(), 8u);
  master.Send(frame(9, {0x03, 0x00, 0x00, 0x00, 0x01}));
  // The wait is twice the gateway's timeout of 300 ms, so an exception sent at the timeout would
  // be seen here. In Modbus TCP mode the same silence gives the master exception 0x0b.
  EXPECT_EQ(master.ReceiveFor(600ms), "");
  ASSERT_TRUE(tap.WaitFor([](const auto& e) { return Of<trace::Transaction>(e).size() >= 2; }));
  const auto traced = Of<trace::Transaction>(tap.Events());
  ASSERT_EQ(traced.size(), 2u);
  EXPECT_EQ(traced[0].second.framing, ModbusMode::kRtu);
  EXPECT_EQ(traced[0].second.master, (trace::Endpoint{"127.0.0.1", LocalPortOf(master.Fd())}));
  EXPECT_EQ(traced[0].second.request, (trace::Bytes{0x06, 0x00, 0x05, 0x00, 0x63}));
  EXPECT_EQ(traced[0].second.answer, (trace::Bytes{0x06, 0x00, 0x05, 0x00, 0x63}));
  EXPECT_EQ(traced[1].second.unit, 9);
  EXPECT_TRUE(traced[1].second.answer.empty());
  EXPECT_EQ(traced[1].second.outcome, trace::Outcome::kTimeout);
}

// The command itself: /writes keeps the write, /pcap writes the capture,
// Ctrl+C ends it with exit 0; tshark decodes the capture with no settings.
TEST_F(GatewayTraceTest, TheCommandPrintsOnlyWritesAndWritesACaptureThatTsharkDecodes) {
  if (::system("command -v tshark > /dev/null") != 0) GTEST_SKIP() << "tshark is not installed";
  TempDir client_dir;
  OstrelProcess command(client_dir, std::nullopt);
  const auto capture = client_dir.Path() / "gateway.pcap";
  // The command runs in a directory of its own and finds the service through RUNTIME_DIRECTORY.
  command.Start({"/trace", "/writes", "/port=" + std::to_string(port_), "/pcap=" + capture.string()},
                {{"RUNTIME_DIRECTORY", service_->RuntimeFolder().string()}});
  // Writes until the command shows one: then it is known to be attached.
  const auto printed = [&] { return command.Stdout().find("write single register") != std::string::npos; };
  // The probes are writes because /writes would hide reads. They go to register 3, so they cannot
  // be confused with the write to 42 checked later.
  for (int i = 0; i < 100 && !printed(); ++i) {
    modbus_write_register(master_, 3, 1);
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(printed()) << command.Stderr();
  std::uint16_t r[2];
  // This read must not be printed. It comes before the write of 4321, so once that write is shown,
  // a read that slipped through the filter should be in the output too.
  ASSERT_EQ(modbus_read_registers(master_, 0, 2, r), 2);
  ASSERT_EQ(modbus_write_register(master_, 42, 4321), 1);
  // The write has to be printed before the command is interrupted, or it could end with the line
  // still on its way. The wait lasts up to about 2 s.
  for (int i = 0; i < 100 && command.Stdout().find("= 4321") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  command.Signal(SIGINT);
  const auto status = command.WaitForExit(10s);
  ASSERT_TRUE(status);
  // Ctrl+C must lead to a normal exit with 0, not to death by the signal.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << command.Stderr();
  const std::string out = command.Stdout();
  EXPECT_NE(out.find("write single register at 42 = 4321"), std::string::npos) << out;
  EXPECT_EQ(out.find("read holding registers"), std::string::npos) << out;

  const auto fields = client_dir.Path() / "fields.txt";
  // Keeps function 6 and prints one line per packet, with the fields separated by tabs in the
  // order of the -e options. The loop below relies on that order.
  const std::string tshark = "tshark -r '" + capture.string() +
                             "' -Y 'modbus.func_code == 6' -T fields -e mbtcp.trans_id -e mbtcp.unit_id "
                             "-e modbus.func_code -e modbus.reference_num -e modbus.data > '" +
                             fields.string() + "' 2>/dev/null";
  ASSERT_EQ(::system(tshark.c_str()), 0);
  std::ifstream in(fields);
  std::vector<std::string> lines;
  std::string all;
  for (std::string line; std::getline(in, line);) {
    all += line + "\n";
    // The tabs on both sides make 42 match a whole column, so the probes to register 3 are left
    // out. All lines are still kept in all for the failure message.
    if (line.find("\t42\t") != std::string::npos) lines.push_back(line);
  }
  // The request and its answer.
  ASSERT_EQ(lines.size(), 2u) << all;
  for (const auto& line : lines) {
    std::vector<std::string> f;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) f.push_back(field);
    // Needed before f[4] is used. An empty last column yields no piece, as getline returns nothing
    // after the final tab, so the line would have just four.
    ASSERT_GE(f.size(), 5u) << line;
    EXPECT_EQ(f[1], "1") << line;
    EXPECT_EQ(f[2], "6") << line;
    EXPECT_EQ(f[3], "42") << line;
    // The value as the dissector shows a single register's: its bytes.
    std::erase(f[4], ':');
    // 4321 is 0x10e1.
    EXPECT_EQ(f[4], "10e1") << line;
  }
}

// A trace client that asks and never reads: the relay's clients get every
// byte, and when it reads at last it hears how much it missed.
TEST_F(TraceTest, ATraceThatNeverReadsCostsTheRelayNothingAndIsToldWhatItMissed) {
  const auto ports = FreePorts(2);
  Start(std::to_string(ports[0]) + ";0;2;" + std::to_string(ports[1]) + ";;\r\n");
  TcpClient device(ports[0]), server(ports[1]);
  WaitUntilAccepted(ports[0]);
  WaitUntilAccepted(ports[1]);
  // The trace's client: a plain socket with a small receive buffer.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (service_->RuntimeFolder() / platform::kControlSocketName).string();
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = control::EncodeRequest({std::string(control::kTraceVerb)});
  // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that would end the
  // test process.
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // Its answer line says the trace is on.
  std::string received;
  char buffer[65536];
  for (int i = 0; i < 100 && received.find('\n') == std::string::npos; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      // One byte at a time, so reading stops exactly at the end of the answer line and leaves all
      // events unread in the socket.
      const ssize_t n = ::recv(fd, buffer, 1, 0);
      if (n > 0) received.append(buffer, 1);
    }
  }
  ASSERT_NE(received.find("\"stream\":true"), std::string::npos) << received;

  // Chunks of 512 bytes, each read alone (the next goes once the last has
  // arrived), so each is an event of some 1.1 KB: far more than the trace's
  // queue and its socket hold.
  constexpr int kChunks = 5000;
  const std::string chunk = PatternBytes(512);
  for (int i = 0; i < kChunks; ++i) {
    device.Send(chunk);
    // Waiting for each chunk keeps TCP from merging it with the next. It also shows that the relay
    // goes on while the trace is stuck: 5000 chunks of 512 bytes are 2560000 bytes, all delivered
    // unchanged.
    ASSERT_EQ(server.Receive(chunk.size()), chunk) << "chunk " << i;
  }

  std::uint64_t events = 0, missed = 0;
  const auto until = std::chrono::steady_clock::now() + 20s;
  std::string text = received.substr(received.find('\n') + 1);
  // Stops at the first batch that reports missed events, so what the service sends after that is
  // not counted.
  while (std::chrono::steady_clock::now() < until && missed == 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Takes complete lines off the front. An unfinished line stays in text until the next recv
    // brings the rest.
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
      std::string error;
      const auto event = trace::DecodeEvent(text.substr(0, end), error);
      text.erase(0, end + 1);
      ASSERT_TRUE(event) << error;
      if (const auto* m = std::get_if<trace::Missed>(&event->body)) {
        // The notice carries the number of events dropped, so it counts for that many.
        missed += m->count;
      } else {
        ++events;
      }
    }
  }
  ::close(fd);
  EXPECT_GT(missed, 0u);
  // The events that fitted before the queue filled up must still arrive.
  EXPECT_GT(events, 0u);
  // At most, not exactly, because reading stops at the first notice. Going over 5000 would mean
  // that some chunk was both delivered and reported missed.
  EXPECT_LE(events + missed, static_cast<std::uint64_t>(kChunks));
}

TEST_F(TraceTest, ACallerTheServiceRefusesGetsExit4AndNoTrace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to call as another user";
  const auto ports = FreePorts(2);
  Start(std::to_string(ports[0]) + ";0;2;" + std::to_string(ports[1]) + ";;\r\n");
  TempDir client_dir;
  // The command runs as another user, who must be able to enter this directory.
  ASSERT_EQ(::chmod(client_dir.Path().c_str(), 0755), 0);
  OstrelProcess command(client_dir, std::nullopt);
  // 65534 is the customary id of nobody on Linux, a user and group without privileges.
  command.RunAs(65534, 65534);
  const int code =
      command.RunToCompletion({"/trace"}, {{"RUNTIME_DIRECTORY", service_->RuntimeFolder().string()}});
  // A refusal has its own exit code, distinct from the 0 of a trace that was ended by Ctrl+C.
  EXPECT_EQ(code, 4) << command.Stderr();
  EXPECT_NE(command.Stderr().find("access denied"), std::string::npos) << command.Stderr();
  EXPECT_EQ(command.Stdout(), "");
}

}  // namespace
}  // namespace ostrel::test
