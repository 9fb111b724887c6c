// Who may connect and who may write, against the real ostrel: clients from
// other loopback addresses (127.0.0.2 by binding the client's source
// address), listeners bound to one address or to IPv6, the client rules of
// a raw entry, and gateways that refuse writes, with a libmodbus master and
// libmodbus slaves on a line of pseudo-terminals, and the audit of writes.
#include "loopback.h"
#include "modbus/adu.h"
#include "modbus_bus.h"
#include "modbus_frames.h"
#include "ostrel_process.h"
#include "service_status.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {
namespace {

using Clock = std::chrono::steady_clock;

// A TCP client on loopback from a source address of the test's choosing,
// IPv4 or IPv6; every wait bounded.
class Peer {
 public:
  // Binds the source address with port 0, so the kernel picks the port, then connects. Both
  // addresses must be of one family: the length from the second Address call serves bind and
  // connect alike. A step that fails leaves Connected() false.
  Peer(const std::string& from, const std::string& to, std::uint16_t port) {
    sockaddr_storage local{}, remote{};
    socklen_t length = 0;
    if (!Address(from, 0, local, length) || !Address(to, port, remote, length)) return;
    fd_ = ::socket(remote.ss_family, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), length) != 0) return;
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), length) == 0;
    // Error() holds the errno of connect, such as ECONNREFUSED when nothing listens there; a
    // failure before connect leaves it 0.
    error_ = connected_ ? 0 : errno;
  }
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns the descriptor and closes it in its destructor, so a copy would close the same
  // number twice.
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Connected() const { return connected_; }
  int Error() const { return error_; }

  void Send(const std::string& bytes) const {
    // With MSG_NOSIGNAL a connection the service has closed fails this assertion instead of ending
    // the test program with SIGPIPE.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Up to n bytes, fewer when the timeout passes or the peer closes.
  std::string Receive(std::size_t n, std::chrono::milliseconds timeout = 5s) {
    std::string got;
    // The deadline is fixed once, so bytes that trickle in do not extend the wait.
    const auto end = Clock::now() + timeout;
    while (got.size() < n && !closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the top, where the time left is worked out
      // again and ends the loop once it is used up.
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      // Takes no more than is still wanted, so later bytes stay in the socket for the next
      // Receive.
      const ssize_t r = ::recv(fd_, buffer, std::min(sizeof buffer, n - got.size()), 0);
      if (r <= 0) {
        // End of stream and a reset both count as closed. The flag stays set, so later calls
        // return at once with nothing.
        closed_ = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }
  // Whether the service closed the connection within the timeout, and sent
  // nothing before.
  bool ClosedWithoutBytes(std::chrono::milliseconds timeout = 5s) {
    // Asks for one byte: a timeout leaves closed_ false, and a byte that does arrive is consumed
    // and makes the answer false. A call expected to be false therefore waits out its whole
    // timeout.
    const std::string got = Receive(1, timeout);
    return got.empty() && closed_;
  }

 private:
  static bool Address(const std::string& text, std::uint16_t port, sockaddr_storage& out, socklen_t& length) {
    // A colon marks IPv6, written here without brackets, unlike in the bind= option. The caller
    // passes zeroed storage, so the fields not set below stay zero.
    if (text.find(':') == std::string::npos) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      length = sizeof(sockaddr_in);
      return ::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
    return ::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  int error_ = 0;
};

// Binds ::1 with port 0 to learn whether the machine has it: the socket call can succeed where
// IPv6 is compiled in but the loopback address is not configured.
bool Ipv6LoopbackWorks() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::string TcpEntry(std::uint16_t port, const std::string& target) {
  return std::to_string(port) + ";0;2;" + target + ";;\r\n";
}
// The same line with 1 in its third field, a serial entry, whose target begins with the device
// path and its line settings.
std::string SerialEntry(std::uint16_t port, const std::string& target) {
  return std::to_string(port) + ";0;1;" + target + ";;\r\n";
}

// Splits a file into lines, dropping the carriage return at each end and skipping empty lines, so
// the size of the result is the number of records.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The fields of an audit line after its time, as "name=value".
std::vector<std::string> AuditFields(const std::string& line) {
  // Fields are split at white space, so a list such as values=7,8,9 stays one field. The time is
  // read first and then overwritten, which puts master= at index 0.
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  in >> field;  // the time
  while (in >> field) fields.push_back(field);
  return fields;
}

class AccessRulesTest : public ::testing::Test {
 protected:
  void Start(const std::string& table) {
    ostrel_ = std::make_unique<OstrelProcess>(dir_, table);
    ostrel_->Start();
    ASSERT_TRUE(ostrel_->WaitUntilRunning());
  }
  // Finds the entry in the running service's status by its table line, given without the line
  // ending. The result is null when the status cannot be had, which is why tests check is_object()
  // before they read counters.
  nlohmann::json Entry(const std::string& line) const {
    const auto status = StatusOf(*ostrel_);
    if (!status) return nullptr;
    return EntryWithLine(*status, line);
  }
  // Looks at the audit every 20 ms for up to 5 s, since a master may have its answer before the
  // line is in the file. It returns as soon as count lines are there, and may return fewer or
  // more, so the caller checks the size.
  std::vector<std::string> AuditLines(std::size_t count) const {
    std::vector<std::string> lines;
    for (const auto end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
      // Until the log exists it is read as empty.
      lines = Lines(std::filesystem::exists(dir_ / "audit.log") ? ReadFile(dir_ / "audit.log") : "");
      if (lines.size() >= count) break;
    }
    return lines;
  }

  // Declared before the process so that it is destroyed after it: the folder must outlive the
  // service that works in it.
  TempDir dir_;
  std::unique_ptr<OstrelProcess> ostrel_;
};

// Three refused connections must give a count of 3 in the status but a single log line. The allow
// list belongs to the first port: the server side, given no list, reports 0 entries.
TEST_F(AccessRulesTest, AClientFromOutsideTheAllowListIsClosedBeforeAnyByteAndSaidOnceAMinute) {
  const auto port = FreePort(), server = FreePort();
  const std::string line = std::to_string(port) + ";0;2;" + std::to_string(server) + ",allow=127.0.0.1;;";
  Start(line + "\r\n");

  for (int i = 0; i < 3; ++i) {
    Peer outsider("127.0.0.2", "127.0.0.1", port);
    // The connection itself succeeds, because the kernel completes the handshake for a listening
    // socket; the refusal shows as a close right after.
    ASSERT_TRUE(outsider.Connected()) << std::strerror(outsider.Error());
    EXPECT_TRUE(outsider.ClosedWithoutBytes()) << "connection " << i;
  }
  // The one allowed relays both ways to the server side.
  Peer device("127.0.0.1", "127.0.0.1", port);
  ASSERT_TRUE(device.Connected());
  TcpClient scada(server);
  // connect can return before the service has accepted the client. The pause lets it take in both
  // sides before bytes are relayed.
  std::this_thread::sleep_for(100ms);
  device.Send("from device");
  EXPECT_EQ(scada.Receive(11), "from device");
  scada.Send("to device");
  EXPECT_EQ(device.Receive(9), "to device");

  EXPECT_EQ(ostrel_->CountLogLines("Клиент 127.0.0.2 порта " + std::to_string(port) +
                                   " отклонён: адреса нет в списке allow="),
            1)
      << ostrel_->ActivityLog();
  const nlohmann::json entry = Entry(line);
  ASSERT_TRUE(entry.is_object());
  EXPECT_EQ(entry["listener"]["refused_by_address"], 3) << entry.dump(2);
  EXPECT_EQ(entry["listener"]["allow"], 1);
  EXPECT_EQ(entry["server_listener"]["allow"], 0);
}

TEST_F(AccessRulesTest, BindListensOnThatAddressOnly) {
  const auto port = FreePort(), server = FreePort();
  const std::string line = std::to_string(port) + ";0;2;" + std::to_string(server) + ",bind=127.0.0.3;;";
  Start(line + "\r\n");
  Peer there("127.0.0.1", "127.0.0.3", port);
  EXPECT_TRUE(there.Connected()) << std::strerror(there.Error());
  Peer elsewhere("127.0.0.1", "127.0.0.1", port);
  EXPECT_FALSE(elsewhere.Connected());
  EXPECT_EQ(elsewhere.Error(), ECONNREFUSED);
  // The server side keeps every IPv4 address.
  Peer server_side("127.0.0.1", "127.0.0.3", server);
  EXPECT_TRUE(server_side.Connected());
  const nlohmann::json entry = Entry(line);
  EXPECT_EQ(entry["listener"]["address"], "127.0.0.3") << entry.dump(2);
  EXPECT_EQ(entry["server_listener"]["address"], "0.0.0.0");
}

TEST_F(AccessRulesTest, BindToIpv6LoopbackAndToEveryAddressOfBothFamilies) {
  if (!Ipv6LoopbackWorks()) GTEST_SKIP() << "no IPv6 loopback here";
  // Each entry needs two free ports, one for its clients and one for its server side, so two
  // entries take four.
  const auto only6 = FreePort(), dual = FreePort(), s1 = FreePort(), s2 = FreePort();
  Start(TcpEntry(only6, std::to_string(s1) + ",bind=[::1]") +
        TcpEntry(dual, std::to_string(s2) + ",bind=[::],allow=127.0.0.1+::1"));
  {
    Peer v6("::1", "::1", only6);
    EXPECT_TRUE(v6.Connected()) << std::strerror(v6.Error());
    Peer v4("127.0.0.1", "127.0.0.1", only6);
    EXPECT_FALSE(v4.Connected());
  }
  // [::] takes both families; an IPv4 client arrives as ::ffff:127.0.0.1 and
  // is judged by the IPv4 entry.
  Peer v6("::1", "::1", dual);
  Peer v4("127.0.0.1", "127.0.0.1", dual);
  Peer outsider("127.0.0.2", "127.0.0.1", dual);
  ASSERT_TRUE(v6.Connected());
  ASSERT_TRUE(v4.Connected());
  ASSERT_TRUE(outsider.Connected());
  EXPECT_TRUE(outsider.ClosedWithoutBytes());
  // One sender on the server side reaches both clients, which shows that the IPv6 and the IPv4
  // connection were admitted to the same entry.
  TcpClient scada(s2);
  std::this_thread::sleep_for(100ms);
  scada.Send("both");
  EXPECT_EQ(v6.Receive(4), "both");
  EXPECT_EQ(v4.Receive(4), "both");
}

// An IPv4 prefix has at most 32 bits, so /33 cannot be parsed. The entry must stay shut on both
// ports rather than run without the list.
TEST_F(AccessRulesTest, ATargetWhoseOptionsDoNotParseOpensNeitherSideAndSaysWhy) {
  const auto port = FreePort(), server = FreePort();
  Start(TcpEntry(port, std::to_string(server) + ",allow=10.1.2.0/33"));
  EXPECT_EQ(ostrel_->CountLogLines("Запись 1, «" + std::to_string(server) +
                                   ",allow=10.1.2.0/33»: параметры порта не разобраны"),
            1)
      << ostrel_->ActivityLog();
  EXPECT_FALSE(PortAcceptsConnections(port));
  EXPECT_FALSE(PortAcceptsConnections(server));
}

TEST_F(AccessRulesTest, MaxClientsClosesTheNextAtOnceWithOneLineAMinute) {
  const auto port = FreePort(), server = FreePort();
  Start(TcpEntry(port, std::to_string(server) + ",maxclients=1"));
  Peer first("127.0.0.1", "127.0.0.1", port);
  ASSERT_TRUE(first.Connected());
  // Lets the service count the first client before the next ones arrive, so that the limit of one
  // is already reached.
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 2; ++i) {
    Peer over("127.0.0.1", "127.0.0.1", port);
    ASSERT_TRUE(over.Connected());
    EXPECT_TRUE(over.ClosedWithoutBytes());
  }
  EXPECT_EQ(ostrel_->CountLogLines("(maxclients=1)"), 1) << ostrel_->ActivityLog();
  // The first client must still relay after two others were turned away at its port.
  TcpClient scada(server);
  std::this_thread::sleep_for(100ms);
  scada.Send("x");
  EXPECT_EQ(first.Receive(1), "x");
}

TEST_F(AccessRulesTest, ExclusiveClosesTheOldClientAndTheNewOneRelaysBothWays) {
  const auto port = FreePort(), server = FreePort();
  Start(TcpEntry(port, std::to_string(server) + ",exclusive"));
  TcpClient scada(server);
  Peer old_client("127.0.0.1", "127.0.0.1", port);
  ASSERT_TRUE(old_client.Connected());
  std::this_thread::sleep_for(100ms);
  // The newcomer has its own source address so that the log line can be matched to it and not to
  // the client it replaces.
  Peer newcomer("127.0.0.2", "127.0.0.1", port);
  ASSERT_TRUE(newcomer.Connected());
  // The old client's close shows that the service has taken in the newcomer, so no pause is needed
  // before sending.
  EXPECT_TRUE(old_client.ClosedWithoutBytes());
  newcomer.Send("new");
  EXPECT_EQ(scada.Receive(3), "new");
  scada.Send("back");
  EXPECT_EQ(newcomer.Receive(4), "back");
  EXPECT_TRUE(ostrel_->WaitForLogLine("отключён: его сменил клиент 127.0.0.2:")) << ostrel_->ActivityLog();
}

// Nobody is connected to the server side here: what the talker sends has no receiver and still
// keeps it from counting as idle.
TEST_F(AccessRulesTest, IdleClosesAClientThatSentNothingForThatLong) {
  const auto port = FreePort(), server = FreePort();
  Start(TcpEntry(port, std::to_string(server) + ",idle=1"));
  Peer talker("127.0.0.1", "127.0.0.1", port);
  Peer silent("127.0.0.2", "127.0.0.1", port);
  ASSERT_TRUE(talker.Connected());
  ASSERT_TRUE(silent.Connected());
  const auto start = Clock::now();
  // The talker keeps talking every 300 ms; the silent one goes after a second or so.
  bool silent_closed = false;
  while (Clock::now() - start < 4s && !silent_closed) {
    talker.Send("t");
    // The wait for the silent client also sets the talker's pace, one byte about every 300 ms,
    // well inside the limit of 1 s.
    silent_closed = silent.ClosedWithoutBytes(300ms);
  }
  EXPECT_TRUE(silent_closed);
  // The clock starts after both clients have connected, so the silence began a little earlier than
  // start; 100 ms of slack covers that.
  EXPECT_GE(Clock::now() - start, 900ms);
  EXPECT_FALSE(talker.ClosedWithoutBytes(200ms));
  EXPECT_TRUE(ostrel_->WaitForLogLine("отключён: молчал 1 с (idle=1)")) << ostrel_->ActivityLog();
}

// Both clients are connected before the reload, so it must judge open connections anew: one keeps
// relaying, the other is closed and then refused when it returns.
TEST_F(AccessRulesTest, AReloadedAllowListClosesTheClientsItNoLongerAdmitsAndRefusesNewOnes) {
  const auto port = FreePort(), server = FreePort();
  const std::string before = TcpEntry(port, std::to_string(server) + ",allow=127.0.0.1+127.0.0.2");
  const std::string after = TcpEntry(port, std::to_string(server) + ",allow=127.0.0.1");
  Start(before);
  Peer stays("127.0.0.1", "127.0.0.1", port);
  Peer goes("127.0.0.2", "127.0.0.1", port);
  ASSERT_TRUE(stays.Connected());
  ASSERT_TRUE(goes.Connected());
  TcpClient scada(server);
  std::this_thread::sleep_for(100ms);

  // The table must be on disk before the reload is asked for, since the reload is what makes the
  // service take up the new list.
  WriteFile(dir_ / "cnf_port.cfg", after);
  const ReloadOutcome outcome = ReloadOf(*ostrel_);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error << outcome.result.dump(2);
  EXPECT_TRUE(goes.ClosedWithoutBytes());
  EXPECT_TRUE(ostrel_->WaitForLogLine("отключён: новый список allow= его не допускает")) << ostrel_->ActivityLog();
  scada.Send("kept");
  EXPECT_EQ(stays.Receive(4), "kept");
  Peer again("127.0.0.2", "127.0.0.1", port);
  ASSERT_TRUE(again.Connected());
  EXPECT_TRUE(again.ClosedWithoutBytes());
}

// A gateway entry that may only read, with a libmodbus master.
class ReadOnlyGatewayTest : public AccessRulesTest {
 protected:
  // The bus comes before Start, because its device path goes into the table. It has one slave,
  // unit 1.
  void SetUp() override {
    bus_ = std::make_unique<ModbusBus>(std::vector<int>{1});
    ASSERT_TRUE(bus_->SlavesConnected());
  }
  // Every request that went out on the line: its function codes.
  std::vector<int> FunctionsOnTheWire() const {
    // Counts on each recorded passage beginning with a frame: byte 0 is the unit, byte 1 the
    // function code. Shorter passages and those from the slave are left out.
    std::vector<int> functions;
    for (const auto& passage : bus_->Reads()) {
      // The cast through an unsigned byte keeps codes of 0x80 and above from turning negative
      // where char is signed.
      if (passage.from_service && passage.bytes.size() >= 2) functions.push_back(static_cast<std::uint8_t>(passage.bytes[1]));
    }
    return functions;
  }
  std::unique_ptr<ModbusBus> bus_;
};

TEST_F(ReadOnlyGatewayTest, ReadsAreAnsweredAndEveryWriteIsRefusedWithIllegalFunctionAndNeverReachesTheLine) {
  const auto port = FreePort();
  const std::string line = std::to_string(port) + ";0;1;" + bus_->ServicePath() + ",19200E81,modbus-tcp,readonly;;";
  Start(line + "\r\n");
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  ASSERT_EQ(modbus_connect(ctx), 0);
  modbus_set_slave(ctx, 1);
  modbus_set_response_timeout(ctx, 3, 0);

  std::uint16_t registers[4]{};
  // Register n of the slave starts out as 1000 + n, so register 10 reads 1010 and register 12,
  // further down, 1012.
  ASSERT_EQ(modbus_read_registers(ctx, 10, 4, registers), 4) << modbus_strerror(errno);
  EXPECT_EQ(registers[0], 1010);
  const std::uint16_t values[3]{7, 8, 9};
  const std::uint8_t coils[10]{1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
  struct Write {
    const char* name;
    int result;
  };
  // A braced list is evaluated from left to right, so the writes go out in the order written. The
  // audit checks below rely on it: index 0 is the single coil, 2 the coils, 3 the registers.
  const Write writes[] = {
      {"write coil", modbus_write_bit(ctx, 3, 1)},
      {"write register", modbus_write_register(ctx, 4, 77)},
      {"write coils", modbus_write_bits(ctx, 0, 10, coils)},
      {"write registers", modbus_write_registers(ctx, 100, 3, values)},
      {"mask write", modbus_mask_write_register(ctx, 5, 0x00F0, 0x0003)},
      {"read/write registers", modbus_write_and_read_registers(ctx, 20, 3, values, 30, 2, registers)},
  };
  for (const Write& w : writes) {
    EXPECT_EQ(w.result, -1) << w.name;
  }
  // Each refusal is exception 1: errno EMBXILFUN for each, checked once more
  // for a write of its own.
  errno = 0;
  EXPECT_EQ(modbus_write_register(ctx, 4, 78), -1);
  EXPECT_EQ(errno, EMBXILFUN) << modbus_strerror(errno);
  // Diagnostics that change the slave (08/01, restart) are writes too; the
  // echo (08/00) is a read.
  const std::uint8_t restart[] = {1, 8, 0, 1, 0, 0};
  std::uint8_t answer[MODBUS_TCP_MAX_ADU_LENGTH];
  ASSERT_GT(modbus_send_raw_request(ctx, restart, sizeof restart), 0);
  // Nine bytes are the 7-byte TCP header, the function code and the exception code. The code at
  // index 7 is 0x08 with the top bit set, 0x88.
  ASSERT_EQ(modbus_receive_confirmation(ctx, answer), 9);
  EXPECT_EQ(answer[7], 0x88);
  EXPECT_EQ(answer[8], 0x01);
  // Reads go on after the refusals.
  ASSERT_EQ(modbus_read_registers(ctx, 12, 1, registers), 1) << modbus_strerror(errno);
  EXPECT_EQ(registers[0], 1012);
  modbus_close(ctx);
  modbus_free(ctx);

  // Two reads, at registers 10 and 12, are all the line carried; a write that slipped through
  // would show here even if its master had been told no.
  EXPECT_EQ(FunctionsOnTheWire(), (std::vector<int>{3, 3}));
  const nlohmann::json entry = Entry(line);
  ASSERT_TRUE(entry.is_object());
  // Eight is the six writes of the list, the single register written again for errno, and the
  // restart.
  EXPECT_EQ(entry["modbus"]["refused_writes"], 8) << entry.dump(2);
  EXPECT_EQ(entry["modbus"]["refused_writes_by_master"][0]["address"], "127.0.0.1");
  // One log line a minute for the master, whatever it tried.
  EXPECT_EQ(ostrel_->CountLogLines("не пропущен: шлюз только для чтения (readonly)"), 1) << ostrel_->ActivityLog();

  // Every refusal is a line of the audit, in the order they came.
  const auto audit = AuditLines(8);
  ASSERT_EQ(audit.size(), 8u) << ReadFile(dir_ / "audit.log");
  // Index 3 is the write of 7, 8 and 9 to registers 100 to 102, function 16.
  const auto fields = AuditFields(audit[3]);
  ASSERT_EQ(fields.size(), 9u) << audit[3];
  EXPECT_TRUE(fields[0].starts_with("master=127.0.0.1:")) << audit[3];
  EXPECT_EQ(fields[1], "entry=1");
  EXPECT_EQ(fields[2], "port=" + std::to_string(port));
  EXPECT_EQ(fields[3], "unit=1");
  EXPECT_EQ(fields[4], "function=16");
  EXPECT_EQ(fields[5], "address=100");
  EXPECT_EQ(fields[6], "quantity=3");
  EXPECT_EQ(fields[7], "values=7,8,9");
  EXPECT_EQ(fields[8], "outcome=refused");
  // Coils are logged as one run of digits in address order, ten for a quantity of 10, while
  // register values are separated by commas.
  EXPECT_NE(audit[2].find(" function=15 address=0 quantity=10 values=1011000011 outcome=refused"), std::string::npos)
      << audit[2];
  EXPECT_NE(audit[0].find(" function=5 address=3 quantity=1 values=1 outcome=refused"), std::string::npos) << audit[0];
  // The restart has no register address or quantity, so these fields hold a dash and the number of
  // fields stays the same.
  EXPECT_NE(audit[7].find(" function=8 address=- quantity=- values=- outcome=refused"), std::string::npos) << audit[7];
}

// The refused write puts 77 (0x004D) into register 4. Silence is checked for 700 ms, and then a
// read of register 10 must bring 1010 (0x03F2) as the very next bytes, with no late refusal before
// it.
TEST_F(ReadOnlyGatewayTest, AnRtuMasterHearsNothingForARefusedWriteAndItsReadsGoOn) {
  const auto port = FreePort();
  Start(SerialEntry(port, bus_->ServicePath() + ",19200E81,modbus-rtu,readonly"));
  TcpClient master(port);
  master.Send(RtuFrame(1, {0x06, 0x00, 0x04, 0x00, 0x4D}));
  EXPECT_EQ(master.ReceiveFor(700ms), "");
  master.Send(RtuFrame(1, {0x03, 0x00, 0x0A, 0x00, 0x01}));
  EXPECT_EQ(master.Receive(7), RtuFrame(1, {0x03, 0x02, 0x03, 0xF2}));
  EXPECT_EQ(FunctionsOnTheWire(), std::vector<int>{3});
  const auto audit = AuditLines(1);
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_NE(audit[0].find(" unit=1 function=6 address=4 quantity=1 values=77 outcome=refused"), std::string::npos)
      << audit[0];
}

// Each request waits for its answer before the next is sent, which fixes the order on the line and
// in the audit although two masters take part.
TEST_F(ReadOnlyGatewayTest, WritersLetOnlyTheirMastersWriteAndTheAuditSaysWhatTheSlaveAnswered) {
  const auto port = FreePort();
  Start(SerialEntry(port, bus_->ServicePath() + ",19200E81,modbus-tcp,writers=127.0.0.2"));
  Peer writer("127.0.0.2", "127.0.0.1", port);
  Peer other("127.0.0.1", "127.0.0.1", port);
  ASSERT_TRUE(writer.Connected());
  ASSERT_TRUE(other.Connected());

  const std::vector<std::uint8_t> write{0x06, 0x00, 0x04, 0x01, 0x02};
  other.Send(TcpFrame(5, 1, write));
  // The answer carries the request's transaction number, 5, and code 0x86, which is 0x06 with the
  // top bit set, then exception 1.
  EXPECT_EQ(other.Receive(9), TcpFrame(5, 1, {0x86, 0x01}));
  writer.Send(TcpFrame(6, 1, write));
  EXPECT_EQ(writer.Receive(12), TcpFrame(6, 1, write));
  // A register past the slave's map: the slave's own exception 2.
  writer.Send(TcpFrame(7, 1, {0x06, 0x27, 0x10, 0x00, 0x01}));
  EXPECT_EQ(writer.Receive(9), TcpFrame(7, 1, {0x86, 0x02}));
  // Reads pass for everyone.
  other.Send(TcpFrame(8, 1, {0x03, 0x00, 0x04, 0x00, 0x01}));
  // The read returns 0x0102, the value the permitted master wrote, so that write did reach the
  // slave.
  EXPECT_EQ(other.Receive(11), TcpFrame(8, 1, {0x03, 0x02, 0x01, 0x02}));

  // The refused write is missing here. The two sixes are the permitted master's, including the one
  // the slave itself turned down.
  EXPECT_EQ(FunctionsOnTheWire(), (std::vector<int>{6, 6, 3}));
  const auto audit = AuditLines(3);
  ASSERT_EQ(audit.size(), 3u) << ReadFile(dir_ / "audit.log");
  EXPECT_NE(audit[0].find(" function=6 address=4 quantity=1 values=258 outcome=refused"), std::string::npos) << audit[0];
  EXPECT_TRUE(AuditFields(audit[1])[0].starts_with("master=127.0.0.2:")) << audit[1];
  EXPECT_NE(audit[1].find(" function=6 address=4 quantity=1 values=258 outcome=answered"), std::string::npos) << audit[1];
  // Register 0x2710 is 10000. The gateway let this write through, so the outcome is the slave's
  // exception and not a refusal.
  EXPECT_NE(audit[2].find(" address=10000 quantity=1 values=1 outcome=exception=2"), std::string::npos) << audit[2];
  EXPECT_TRUE(ostrel_->WaitForLogLine("не пропущен: адреса нет в списке writers=")) << ostrel_->ActivityLog();
}


TEST_F(ReadOnlyGatewayTest, EntriesSharingALineEachKeepTheirOwnListenerAndWriteRules) {
  const auto tcp_port = FreePort(), rtu_port = FreePort();
  Start(SerialEntry(tcp_port, bus_->ServicePath() + ",19200E81,modbus-tcp,allow=127.0.0.1,readonly") +
        SerialEntry(rtu_port, bus_->ServicePath() + ",19200E81,modbus-rtu,allow=127.0.0.2"));
  EXPECT_EQ(ostrel_->CountLogLines("Произошла ошибка"), 0) << ostrel_->ActivityLog();
  Peer tcp_master("127.0.0.1", "127.0.0.1", tcp_port);
  Peer rtu_master("127.0.0.2", "127.0.0.1", rtu_port);
  Peer outsider("127.0.0.1", "127.0.0.1", rtu_port);
  ASSERT_TRUE(tcp_master.Connected());
  ASSERT_TRUE(rtu_master.Connected());
  ASSERT_TRUE(outsider.Connected());
  EXPECT_TRUE(outsider.ClosedWithoutBytes());
  const std::vector<std::uint8_t> write{0x06, 0x00, 0x04, 0x00, 0x05};
  tcp_master.Send(TcpFrame(1, 1, write));
  EXPECT_EQ(tcp_master.Receive(9), TcpFrame(1, 1, {0x86, 0x01}));
  rtu_master.Send(RtuFrame(1, write));
  EXPECT_EQ(rtu_master.Receive(8), RtuFrame(1, write));
  // One write on the line: the one that came through the RTU entry.
  EXPECT_EQ(FunctionsOnTheWire(), std::vector<int>{6});
}

TEST_F(AccessRulesTest, AReloadThatChangesOnlyTheListenersOptionsLeavesTheSerialPortAsItRuns) {
  PtyDevice device;
  const auto port = FreePort();
  Start(SerialEntry(port, device.SlavePath() + ",19200E81,allow=127.0.0.1"));
  Peer client("127.0.0.1", "127.0.0.1", port);
  ASSERT_TRUE(client.Connected());
  WriteFile(dir_ / "cnf_port.cfg", SerialEntry(port, device.SlavePath() + ",19200E81,allow=127.0.0.1+127.0.0.2,exclusive"));
  const ReloadOutcome outcome = ReloadOf(*ostrel_);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  // The serial settings are the same in both tables, so the reload must list no changed entry, and
  // the log must not say that the port was moved to other settings.
  EXPECT_EQ(outcome.result["changed"].size(), 0u) << outcome.result.dump(2);
  EXPECT_EQ(ostrel_->CountLogLines("переведён на настройки"), 0) << ostrel_->ActivityLog();
  // The client stays, and the new rules hold: a second one replaces it.
  client.Send("a");
  EXPECT_EQ(device.Receive(1), "a");
  // This address was not on the old list and the old table had no exclusive, so being let in and
  // pushing out the first client shows both new rules at work.
  Peer newcomer("127.0.0.2", "127.0.0.1", port);
  ASSERT_TRUE(newcomer.Connected());
  EXPECT_TRUE(client.ClosedWithoutBytes());
}

TEST_F(AccessRulesTest, TheStatusCommandWordsEachListenersRules) {
  const auto port = FreePort(), server = FreePort();
  Start(TcpEntry(port, std::to_string(server) + ",bind=127.0.0.3,allow=127.0.0.1+127.0.0.3,exclusive"));
  {
    Peer outsider("127.0.0.2", "127.0.0.3", port);
    // The one refusal made here is the "refused 1" in the text checked below.
    ASSERT_TRUE(outsider.Connected());
    EXPECT_TRUE(outsider.ClosedWithoutBytes());
  }
  TempDir command_dir;
  // The command runs as a second process with a folder of its own and no table. RUNTIME_DIRECTORY
  // points it at the running service, whose status it prints.
  OstrelProcess command(command_dir, std::nullopt);
  ASSERT_EQ(command.RunToCompletion({"/status"}, {{"RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().string()}}), 0)
      << command.Stderr();
  const std::string text = command.Stdout();
  EXPECT_NE(text.find("  listener: listening on " + std::to_string(port) +
                      " at 127.0.0.3, allow list of 2, refused 1, exclusive (over the limit 0, replaced 0, idle 0)\n"),
            std::string::npos)
      << text;
  // A listener without rules reads as it always did.
  EXPECT_NE(text.find("  server side: listening on " + std::to_string(server) + "\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace ostrel::test
