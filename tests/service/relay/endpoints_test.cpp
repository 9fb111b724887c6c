// The endpoints over real loopback sockets and pseudo-terminals: one object
// per bound port and per device, which entries use each, what each entry
// finds, and that what they read reaches the relay's handlers.
#include "relay/endpoints.h"

#include "gateway/modbus_gateways.h"
#include "host/plan_apply.h"
#include "log/log_lines.h"
#include "temp_dir.h"
#include "test_ports.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using test::FreePort;

struct Read {
  std::string handler;
  // The bound port for a socket read, or the numbers of the entries served for a serial read.
  std::vector<std::int32_t> ports_or_entries;
  std::string bytes;
  bool operator==(const Read&) const = default;
};

class RecordingHandlers final : public ChunkHandlers {
 public:
  void ServerSocket_for_deviceClientRead(std::int32_t port, io::Chunk chunk, io::ChunkDelivery&) override {
    reads.push_back({"device", {port}, Text(chunk)});
  }
  void ServerSocket_for_serverClientRead(std::int32_t port, io::Chunk chunk, io::ChunkDelivery&) override {
    reads.push_back({"server", {port}, Text(chunk)});
  }
  void ComPort_servRxChar(std::span<const std::int32_t> entries, io::Chunk chunk, io::ChunkDelivery&) override {
    reads.push_back({"serial", {entries.begin(), entries.end()}, Text(chunk)});
  }
  std::vector<Read> reads;

 private:
  // Copies the bytes, so a recorded read does not depend on the chunk's memory once the handler
  // has returned.
  static std::string Text(io::Chunk chunk) { return {reinterpret_cast<const char*>(chunk.data()), chunk.size()}; }
};

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    path_ = ::ptsname(master_);
  }
  ~PseudoTerminal() { ::close(master_); }
  const std::string& Path() const { return path_; }
  // A failed ASSERT returns from Write only; the calling test goes on.
  void Write(const std::string& bytes) const { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

 private:
  int master_;
  std::string path_;
};

class EndpointsTest : public ::testing::Test {
 protected:
  // Entries are numbered from 1 in the order of the lines. In the lines used here field 1 is the
  // port for device clients, and field 3 tells what field 4 holds: 1 for a serial device, 2 for
  // the port for server clients.
  void Open(const std::vector<std::string>& lines) {
    for (const auto& line : lines) table_.Append(ParseEntry(line), line);
    apply_.Open();
  }

  std::string Log() const {
    const auto file = dir_ / "log_service.txt";
    return std::filesystem::exists(file) ? test::ReadFile(file) : "";
  }

  // Runs the io_context in slices of 5 ms until done() holds or two seconds have passed, and
  // returns whether it held. The restart is needed because a context that ran out of work stays
  // stopped, and run_for would then return at once.
  template <typename Done>
  bool RunUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!done() && std::chrono::steady_clock::now() < until) {
      io_.restart();
      io_.run_for(5ms);
    }
    return done();
  }

  // The order of these members matters: each is built from those above it, and destruction runs in
  // reverse, so the endpoints go before the handlers, table, log and io_context they were given.
  test::TempDir dir_;
  asio::io_context io_;
  ServiceLog log_{dir_.Path()};
  EntryTable table_;
  RecordingHandlers handlers_;
  Endpoints endpoints_{io_, table_, log_, handlers_};
  ModbusGateways gateways_{io_, table_, log_};
  PlanApply apply_{table_, endpoints_, gateways_};
};

TEST_F(EndpointsTest, AListenerIsKeyedByItsPortAndUsedByTheEntryThatBoundIt) {
  const std::uint16_t port = FreePort();
  const std::string p = std::to_string(port);
  // The second entry of the port, and a server side on it, cannot have it.
  Open({p + ";0;0;;;", p + ";0;2;" + p + ";;"});
  // The first entry holds the port, so the listener is on the device side and lists entry 1 alone.
  // Entry 2 gets null for both its sides.
  const Listener* listener = endpoints_.ListenerOnPort(port);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->ListenerSide(), Side::kDevice);
  EXPECT_EQ(std::vector<std::int32_t>(listener->Entries().begin(), listener->Entries().end()), std::vector<std::int32_t>{1});
  EXPECT_EQ(endpoints_.DeviceClients(1), &listener->Socket());
  EXPECT_EQ(endpoints_.DeviceClients(2), nullptr);
  EXPECT_EQ(endpoints_.ServerClients(2), nullptr);
  const std::string failed = log_lines::SocketOpenFailed(port).Native();
  const std::string log = Log();
  const auto first = log.find(failed);
  ASSERT_NE(first, std::string::npos) << log;
  // Entry 2 fails twice with the same text, once for each side, so the search for the second
  // message starts just past the first.
  EXPECT_NE(log.find(failed, first + failed.size()), std::string::npos) << log;
}

// Port 0 would listen where the system picks, for whoever finds it.
TEST_F(EndpointsTest, APortFieldThatNamesNoPortOpensNothingAndABlankOneSaysNothing) {
  // Entries 1, 2 and 4 name 0, 70000 and -1, all outside 1 to 65535, and each such field is
  // reported. Field 4 of entry 2 is blank and entry 3 holds only a comment, so these are passed
  // over in silence.
  Open({"0;0;2;0;;", "0;0;0;;;", ";;;;only a comment;", "70000;0;2;-1;;"});
  for (std::int32_t k = 1; k <= 4; ++k) {
    EXPECT_EQ(endpoints_.DeviceClients(k), nullptr) << k;
    EXPECT_EQ(endpoints_.ServerClients(k), nullptr) << k;
  }
  const std::string log = Log();
  for (const std::string line : {"Запись 1: поле 1 (0)", "Запись 1: поле 4 (0)", "Запись 2: поле 1 (0)",
                                 "Запись 4: поле 1 (70000)", "Запись 4: поле 4 (-1)"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("Запись 3:"), std::string::npos) << log;
  // No message about a socket may appear: the fields are turned down by value, not by a bind that
  // was tried and failed.
  EXPECT_EQ(log.find("сокета"), std::string::npos) << log;
}

TEST_F(EndpointsTest, OneDeviceIsOneSerialPortHoweverItIsNamed) {
  PseudoTerminal pty;
  const auto link = dir_ / "link-to-pty";
  // The link gives the device a second path, so matching names as text would not see that both
  // entries mean one device.
  std::filesystem::create_symlink(pty.Path(), link);
  Open({"0;0;1;" + pty.Path() + ";;", "0;0;1;" + link.string() + ";;"});
  const SerialLine* line = endpoints_.SerialLineOf(pty.Path());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(endpoints_.SerialLineOf(link.string()), line);
  // The line keeps the name used by the entry that opened it, even when it is looked up through
  // the link.
  EXPECT_EQ(line->Name(), pty.Path());
  EXPECT_EQ(std::vector<std::int32_t>(line->Entries().begin(), line->Entries().end()), std::vector<std::int32_t>{1});
  EXPECT_EQ(endpoints_.SerialPort(1), &line->Port());
  EXPECT_EQ(endpoints_.SerialPort(2), nullptr);
  // The second name finds the device busy, as a second opener would.
  EXPECT_NE(Log().find(log_lines::ComOpenFailed(link.string()).Native()), std::string::npos) << Log();
  EXPECT_EQ(Log().find(log_lines::ComOpenFailed(pty.Path()).Native()), std::string::npos) << Log();

  pty.Write("\x01\x03");
  ASSERT_TRUE(RunUntil([&] { return !handlers_.reads.empty(); }));
  EXPECT_EQ(handlers_.reads.front(), (Read{"serial", {1}, "\x01\x03"}));
}

TEST_F(EndpointsTest, EachSideHandsItsClientsChunksToItsOwnHandler) {
  const std::uint16_t in = FreePort(), out = FreePort();
  Open({std::to_string(in) + ";0;2;" + std::to_string(out) + ";;"});
  // The cast holds only because both sides of this entry are sockets; for a serial port as target
  // it would be undefined behaviour.
  const auto port_of = [](io::ChunkTarget* target) { return static_cast<io::ServerSocket&>(*target).BoundPort(); };
  const std::uint16_t device_port = port_of(endpoints_.DeviceClients(1));
  const std::uint16_t server_port = port_of(endpoints_.ServerClients(1));
  asio::ip::tcp::socket device(io_), server(io_);
  // The connects return without the io_context running, since the kernel completes the handshake
  // for a listening socket.
  device.connect({asio::ip::address_v4::loopback(), device_port});
  server.connect({asio::ip::address_v4::loopback(), server_port});
  asio::write(device, asio::buffer(std::string("ask")));
  // Waiting for the first read before the second write fixes the order of the recorded reads,
  // which the comparison at the end relies on.
  ASSERT_TRUE(RunUntil([&] { return handlers_.reads.size() == 1; }));
  asio::write(server, asio::buffer(std::string("answer")));
  ASSERT_TRUE(RunUntil([&] { return handlers_.reads.size() == 2; }));
  EXPECT_EQ(handlers_.reads, (std::vector<Read>{{"device", {device_port}, "ask"}, {"server", {server_port}, "answer"}}));
}

TEST_F(EndpointsTest, ClosingFreesEveryPortAndDeviceAndForgetsThem) {
  PseudoTerminal pty;
  const std::uint16_t port = FreePort();
  Open({std::to_string(port) + ";0;1;" + pty.Path() + ";;"});
  ASSERT_NE(endpoints_.SerialPort(1), nullptr);
  apply_.Close();
  EXPECT_EQ(endpoints_.ListenerOnPort(port), nullptr);
  EXPECT_EQ(endpoints_.SerialLineOf(pty.Path()), nullptr);
  EXPECT_EQ(endpoints_.DeviceClients(1), nullptr);
  EXPECT_EQ(endpoints_.SerialPort(1), nullptr);
  // Opening again takes the same port and device.
  apply_.Open();
  EXPECT_NE(endpoints_.ListenerOnPort(port), nullptr);
  EXPECT_NE(endpoints_.SerialLineOf(pty.Path()), nullptr);
  // The log spans both openings, so a port or device still held after Close would have left a
  // failure message here.
  EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace ostrel
