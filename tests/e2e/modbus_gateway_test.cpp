// The real ostrel running serial entries as Modbus gateways, with real
// Modbus peers on both sides: libmodbus RTU slaves on a line of
// pseudo-terminals, and libmodbus, pymodbus and mbpoll as masters, speaking
// Modbus TCP (modbus-tcp entries) or RTU frames over TCP (modbus-rtu).
#include "loopback.h"
#include "modbus/adu.h"
#include "modbus_bus.h"
#include "modbus_frames.h"
#include "ostrel_process.h"
#include "platform/linux/line_rate.h"
#include "service_status.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

namespace ostrel::test {
namespace {

using Clock = std::chrono::steady_clock;

// Debian's own interpreter, which has Debian's pymodbus.
const std::string kPython = "/usr/bin/python3";
const std::string kPymodbusMaster = std::string(OSTREL_E2E_SOURCE_DIR) + "/pymodbus_master.py";
const std::string kComFailed = "Произошла ошибка при открытии \u0421\u041e\u041c-порта";

std::string Entry(std::uint16_t port, const std::string& target) {
  return std::to_string(port) + ";0;1;" + target + ";;\r\n";
}

// The answer a slave of ModbusSlave's gives to ReadRegisters, as a PDU.
std::vector<std::uint8_t> RegistersAnswer(int unit, std::uint16_t first, std::uint16_t count) {
  std::vector<std::uint8_t> pdu{0x03, static_cast<std::uint8_t>(2 * count)};
  for (int i = first; i < first + count; ++i) {
    const int value = 1000 * unit + i;
    pdu.push_back(static_cast<std::uint8_t>(value >> 8));
    pdu.push_back(static_cast<std::uint8_t>(value));
  }
  return pdu;
}

// A libmodbus Modbus TCP master on 127.0.0.1.
class TcpMaster {
 public:
  explicit TcpMaster(std::uint16_t port) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
    connected_ = modbus_connect(ctx_) == 0;
    modbus_set_response_timeout(ctx_, 5, 0);
  }
  ~TcpMaster() {
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  TcpMaster(const TcpMaster&) = delete;
  TcpMaster& operator=(const TcpMaster&) = delete;

  bool Connected() const { return connected_; }
  modbus_t* operator->() const { return ctx_; }
  modbus_t* Ctx(int unit) const {
    modbus_set_slave(ctx_, unit);
    return ctx_;
  }

 private:
  modbus_t* ctx_;
  bool connected_ = false;
};

// Master m polls its own registers, 20m to 20m+9, of slaves 1 and 2, as
// pymodbus_master.py does; returns what went wrong, empty when nothing did.
std::string PollOwnBlock(std::uint16_t port, int master, int rounds) {
  TcpMaster m(port);
  if (!m.Connected()) return "cannot connect";
  const int base = 20 * master;
  std::array<std::uint16_t, 3> last{0, static_cast<std::uint16_t>(1000 + base + 9),
                                    static_cast<std::uint16_t>(2000 + base + 9)};
  for (int i = 0; i < rounds; ++i) {
    const int unit = 1 + i % 2;
    if (i % 10 == 9) {
      const auto value = static_cast<std::uint16_t>((master << 12) | (i & 0xFFF));
      if (modbus_write_register(m.Ctx(unit), base + 9, value) != 1) {
        return "round " + std::to_string(i) + ": write failed: " + modbus_strerror(errno);
      }
      last[unit] = value;
    }
    std::array<std::uint16_t, 10> registers{};
    if (modbus_read_registers(m.Ctx(unit), base, 10, registers.data()) != 10) {
      return "round " + std::to_string(i) + ": read failed: " + modbus_strerror(errno);
    }
    for (int j = 0; j < 10; ++j) {
      const int expected = j == 9 ? last[unit] : 1000 * unit + base + j;
      if (registers[j] != expected) {
        return "round " + std::to_string(i) + ": unit " + std::to_string(unit) + " register " +
               std::to_string(base + j) + " is " + std::to_string(registers[j]);
      }
    }
  }
  return {};
}

class ModbusGatewayTest : public ::testing::Test {
 protected:
  void Start(std::optional<std::string> table) {
    ostrel_ = std::make_unique<OstrelProcess>(dir_, table);
    ostrel_->Start();
    ASSERT_TRUE(ostrel_->WaitUntilRunning());
  }

  // The log line right after first, which must be there.
  std::string LineAfter(const std::string& first) const {
    const auto log = ostrel_->ActivityLogMessages();
    const auto it = std::find(log.begin(), log.end(), first);
    if (it == log.end() || it + 1 == log.end()) return "(no line after «" + first + "»)";
    return *(it + 1);
  }

  TempDir dir_;
  std::unique_ptr<OstrelProcess> ostrel_;
};

// Five masters on one line at once, through two entries, one of each mode:
// every answer is the one its master asked for, requests and answers
// alternate on the wire, and no slave ever sees a broken request.
TEST_F(ModbusGatewayTest, MastersOfBothModesPollingOneLineAtOnceEachGetOnlyTheirOwnAnswers) {
  // No unit here is silent, so a slave may wait long for the other's answer:
  // a busy machine can keep the other slave from answering for a while.
  ModbusBus bus({1, 2}, 0ms, 800ms);
  ASSERT_TRUE(bus.SlavesConnected()) << modbus_strerror(errno);
  const auto tcp_port = FreePort(), rtu_port = FreePort();
  Start(Entry(tcp_port, bus.ServicePath() + ",19200E81,modbus-tcp") +
        Entry(rtu_port, bus.ServicePath() + ",19200E81,modbus-rtu"));

  constexpr int kRounds = 400;
  std::vector<std::unique_ptr<ChildProcess>> pymodbus;
  // Masters 0 and 1: libmodbus, Modbus TCP; 2: pymodbus, Modbus TCP; 3 and 4: pymodbus, RTU over TCP.
  const std::vector<std::pair<int, std::string>> python_masters{{2, "tcp"}, {3, "rtu"}, {4, "rtu"}};
  for (const auto& [m, mode] : python_masters) {
    pymodbus.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{kPython, kPymodbusMaster, std::to_string(mode == "tcp" ? tcp_port : rtu_port),
                                 std::to_string(m), std::to_string(kRounds), mode},
        dir_ / ("master" + std::to_string(m) + ".txt")));
    ASSERT_TRUE(pymodbus.back()->Started());
  }
  auto first = std::async(std::launch::async, PollOwnBlock, tcp_port, 0, kRounds);
  auto second = std::async(std::launch::async, PollOwnBlock, tcp_port, 1, kRounds);
  EXPECT_EQ(first.get(), "");
  EXPECT_EQ(second.get(), "");
  for (std::size_t i = 0; i < pymodbus.size(); ++i) {
    const int m = python_masters[i].first;
    EXPECT_EQ(pymodbus[i]->Wait(180s), 0) << ReadFile(dir_ / ("master" + std::to_string(m) + ".txt"));
    EXPECT_EQ(ReadFile(dir_ / ("master" + std::to_string(m) + ".txt")), "ok " + std::to_string(kRounds) + "\n");
  }

  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(bus.Slave(i).BadCrcs(), 0);
    EXPECT_EQ(bus.Slave(i).OtherErrors(), 0);
  }
  // One request at a time: each run the service sent is one whole request,
  // each run the slaves sent one whole answer.
  const auto runs = bus.Runs();
  constexpr int kTransactions = 5 * (kRounds + kRounds / 10);
  int requests = 0, answers = 0;
  for (const auto& run : runs) {
    if (run.from_service) {
      ++requests;
      EXPECT_EQ(run.bytes.size(), 8u) << "request " << requests;
    } else {
      ++answers;
      EXPECT_TRUE(run.bytes.size() == 25 || run.bytes.size() == 8) << "answer " << answers << " of " << run.bytes.size();
    }
  }
  EXPECT_EQ(requests, kTransactions);
  EXPECT_EQ(answers, kTransactions);
  EXPECT_EQ(ostrel_->CountLogLines("Произошла ошибка"), 0) << ostrel_->ActivityLog();

  // The line's counters, which both entries show, say the same.
  const std::string rtu_line = std::to_string(rtu_port) + ";0;1;" + bus.ServicePath() + ",19200E81,modbus-rtu;;";
  const auto status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  nlohmann::json rtu_entry = EntryWithLine(*status, rtu_line);
  const nlohmann::json modbus = rtu_entry["modbus"];
  ASSERT_TRUE(modbus.is_object()) << status->dump(2);
  EXPECT_EQ(modbus["mode"], "rtu");
  EXPECT_EQ(modbus["requests"], kTransactions);
  EXPECT_EQ(modbus["responses"], kTransactions);
  for (const char* none : {"timeouts", "crc_errors", "exceptions", "noise", "unframed", "refused", "stale"}) {
    EXPECT_EQ(modbus[none], 0) << none;
  }
  ASSERT_EQ(modbus["units"].size(), 2u) << modbus.dump(2);
  EXPECT_EQ(modbus["units"][0]["unit"], 1);
  // Reads alternate between the units; every tenth round, an odd one, writes to unit 2 too.
  EXPECT_EQ(modbus["units"][0]["requests"], 5 * kRounds / 2);
  EXPECT_EQ(modbus["units"][1]["responses"], 5 * (kRounds / 2 + kRounds / 10));
  // Beside the line's, each entry counts its own masters' requests: two
  // masters of five on the RTU entry, three on the Modbus TCP one.
  const std::string tcp_line = std::to_string(tcp_port) + ";0;1;" + bus.ServicePath() + ",19200E81,modbus-tcp;;";
  EXPECT_EQ(modbus["entry"]["received"], 2 * kTransactions / 5) << modbus.dump(2);
  EXPECT_EQ(modbus["entry"]["responses"], 2 * kTransactions / 5) << modbus.dump(2);
  EXPECT_EQ(EntryWithLine(*status, tcp_line)["modbus"]["entry"]["received"], 3 * kTransactions / 5) << status->dump(2);

  TempDir command_dir;
  OstrelProcess command(command_dir, std::nullopt);
  ASSERT_EQ(command.RunToCompletion({"/status"}, {{"RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().string()}}), 0)
      << command.Stderr();
  const std::string said = "  modbus-tcp gateway line: received " + std::to_string(kTransactions) +
                           ", refused 0, replaced 0, failed_fast 0, dropped 0, quarantined 0, requests " +
                           std::to_string(kTransactions) + ", retries 0, responses " + std::to_string(kTransactions) +
                           ", timeouts 0, crc_errors 0, broadcasts 0, exceptions 0";
  EXPECT_NE(command.Stdout().find(said), std::string::npos) << command.Stdout();
  EXPECT_NE(command.Stdout().find("  this entry's clients: received " + std::to_string(3 * kTransactions / 5) + ", "),
            std::string::npos)
      << command.Stdout();

  TempDir metrics_dir;
  OstrelProcess metrics(metrics_dir, std::nullopt);
  ASSERT_EQ(metrics.RunToCompletion({"/status", "/prometheus"},
                                    {{"RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().string()}}),
            0)
      << metrics.Stderr();
  const std::string requests_sample = "ostrel_modbus_requests_total{port=\"" + std::to_string(rtu_port) + "\"";
  const auto at = metrics.Stdout().find(requests_sample);
  ASSERT_NE(at, std::string::npos) << metrics.Stdout();
  const auto line_end = metrics.Stdout().find('\n', at);
  EXPECT_EQ(metrics.Stdout().substr(line_end - std::to_string(kTransactions).size() - 1,
                                     std::to_string(kTransactions).size() + 1),
            " " + std::to_string(kTransactions));
  // Unit 1 gets every other read of every master.
  const std::string unit_sample = "ostrel_modbus_unit_requests_total{port=\"" + std::to_string(rtu_port) +
                                  "\",target=\"" + bus.ServicePath() + ",19200E81,modbus-rtu\",unit=\"1\"} " +
                                  std::to_string(5 * kRounds / 2) + "\n";
  EXPECT_NE(metrics.Stdout().find(unit_sample), std::string::npos) << metrics.Stdout();
}

// Pipelined requests of one Modbus TCP client come back in order, each
// with its own transaction id and unit.
TEST_F(ModbusGatewayTest, EachModbusTcpAnswerCarriesItsRequestsTransactionId) {
  ModbusBus bus({1, 2});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  Start(Entry(port, bus.ServicePath() + ",19200E81,modbus-tcp"));
  TcpClient client(port);
  client.Send(TcpFrame(0x1234, 1, ReadRegisters(0, 2)) + TcpFrame(0xBEEF, 2, ReadRegisters(5, 1)) +
              TcpFrame(0x0000, 1, ReadRegisters(7, 3)));
  const std::string expected = TcpFrame(0x1234, 1, RegistersAnswer(1, 0, 2)) +
                               TcpFrame(0xBEEF, 2, RegistersAnswer(2, 5, 1)) +
                               TcpFrame(0x0000, 1, RegistersAnswer(1, 7, 3));
  EXPECT_EQ(client.Receive(expected.size()), expected);
}

// A unit that does not answer: a Modbus TCP client gets exception 0x0B once
// the timeout has passed, an RTU client gets silence as on a direct line,
// and the line serves the next request.
TEST_F(ModbusGatewayTest, ASilentUnitTimesOutWithException0BAndTheLineGoesOn) {
  ModbusBus bus({1});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto tcp_port = FreePort(), rtu_port = FreePort();
  Start(Entry(tcp_port, bus.ServicePath() + ",19200E81,modbus-tcp,timeout=300") +
        Entry(rtu_port, bus.ServicePath() + ",19200E81,modbus-rtu,timeout=300"));

  TcpMaster master(tcp_port);
  ASSERT_TRUE(master.Connected());
  std::uint16_t registers[2] = {};
  const auto asked = Clock::now();
  EXPECT_EQ(modbus_read_registers(master.Ctx(9), 0, 2, registers), -1);
  const auto waited = Clock::now() - asked;
  EXPECT_EQ(errno, EMBXGTAR) << modbus_strerror(errno);
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
  ASSERT_EQ(modbus_read_registers(master.Ctx(1), 3, 2, registers), 2) << modbus_strerror(errno);
  EXPECT_EQ(registers[0], 1003);

  TcpClient rtu(rtu_port);
  rtu.Send(RtuFrame(9, ReadRegisters(0, 1)));
  EXPECT_EQ(rtu.ReceiveFor(700ms), "");
  rtu.Send(RtuFrame(1, ReadRegisters(4, 1)));
  const std::string answer = RtuFrame(1, RegistersAnswer(1, 4, 1));
  EXPECT_EQ(rtu.Receive(answer.size()), answer);
}

// A unit that timed out quarantine= times in a row is answered at once,
// without the line, logged once, and shown as such in the status, its text
// and the metrics; the live unit beside it is served as before.
TEST_F(ModbusGatewayTest, ADeadUnitIsQuarantinedAnsweredAtOnceAndShownSo) {
  ModbusBus bus({1});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  // The live unit must answer within the timeout on a busy machine too.
  const std::string target = bus.ServicePath() + ",19200E81,modbus-tcp,timeout=500,quarantine=2";
  Start(Entry(port, target));

  TcpMaster master(port);
  ASSERT_TRUE(master.Connected());
  std::uint16_t registers[1] = {};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(modbus_read_registers(master.Ctx(9), 0, 1, registers), -1);
    EXPECT_EQ(errno, EMBXGTAR) << modbus_strerror(errno);
  }
  const std::size_t requests_to_nine = [&] {
    std::size_t n = 0;
    for (const auto& read : bus.Runs()) n += read.from_service && !read.bytes.empty() && read.bytes[0] == 9;
    return n;
  }();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(modbus_read_registers(master.Ctx(9), 0, 1, registers), -1);
    EXPECT_EQ(errno, EMBXGTAR) << modbus_strerror(errno);
  }
  ASSERT_EQ(modbus_read_registers(master.Ctx(1), 3, 1, registers), 1) << modbus_strerror(errno);
  EXPECT_EQ(registers[0], 1003);
  std::size_t later = 0;
  for (const auto& read : bus.Runs()) later += read.from_service && !read.bytes.empty() && read.bytes[0] == 9;
  EXPECT_EQ(later, requests_to_nine) << "a quarantined unit's request reached the line";
  EXPECT_EQ(ostrel_->CountLogLines("устройство 9 не отвечает, запросы к нему отклоняются до его ответа на пробный запрос"),
            1)
      << ostrel_->ActivityLog();

  const auto status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  const nlohmann::json units = EntryWithLine(*status, std::to_string(port) + ";0;1;" + target + ";;")["modbus"]["units"];
  ASSERT_EQ(units.size(), 2u) << status->dump(2);
  EXPECT_EQ(units[0]["unit"], 1);
  EXPECT_EQ(units[0]["in_quarantine"], false);
  EXPECT_EQ(units[1]["unit"], 9);
  EXPECT_EQ(units[1]["in_quarantine"], true);
  EXPECT_EQ(units[1]["quarantined"], 5);
  EXPECT_EQ(units[1]["timeouts"], 2);

  const auto runtime = std::map<std::string, std::string>{{"RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().string()}};
  TempDir text_dir;
  OstrelProcess text(text_dir, std::nullopt);
  ASSERT_EQ(text.RunToCompletion({"/status"}, runtime), 0) << text.Stderr();
  EXPECT_NE(text.Stdout().find("  unit 9 (in quarantine): received 7,"), std::string::npos) << text.Stdout();
  EXPECT_NE(text.Stdout().find("  unit 1: received 1,"), std::string::npos) << text.Stdout();
  TempDir metrics_dir;
  OstrelProcess metrics(metrics_dir, std::nullopt);
  ASSERT_EQ(metrics.RunToCompletion({"/status", "/prometheus"}, runtime), 0) << metrics.Stderr();
  const std::string labels = "{port=\"" + std::to_string(port) + "\",target=\"" + target + "\",unit=\"";
  EXPECT_NE(metrics.Stdout().find("ostrel_modbus_unit_in_quarantine" + labels + "9\"} 1\n"), std::string::npos)
      << metrics.Stdout();
  EXPECT_NE(metrics.Stdout().find("ostrel_modbus_unit_in_quarantine" + labels + "1\"} 0\n"), std::string::npos)
      << metrics.Stdout();
}

// Unit 0 with a write and the broadcast option goes to every slave, gets
// no answer, and the line rests its turnaround before the next request.
TEST_F(ModbusGatewayTest, ABroadcastWriteReachesEverySlaveUnansweredAndTheLineRestsAfterIt) {
  ModbusBus bus({1, 2});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  Start(Entry(port, bus.ServicePath() + ",19200E81,modbus-tcp,broadcast"));
  TcpClient client(port);
  const std::vector<std::uint8_t> write{0x06, 0x00, 150, 0x42, 0x42};
  client.Send(TcpFrame(7, 0, write) + TcpFrame(8, 2, ReadRegisters(150, 1)));
  // Only the read is answered, and it already sees the broadcast value.
  const std::string answer = TcpFrame(8, 2, {0x03, 0x02, 0x42, 0x42});
  EXPECT_EQ(client.Receive(answer.size()), answer);
  EXPECT_EQ(client.ReceiveFor(300ms), "");
  EXPECT_EQ(bus.Slave(0).Register(150), 0x4242);
  EXPECT_EQ(bus.Slave(1).Register(150), 0x4242);

  const auto reads = bus.Reads();
  const std::string broadcast = RtuFrame(0, write);
  const auto sent = std::find_if(reads.begin(), reads.end(), [&](const auto& r) { return r.bytes == broadcast; });
  ASSERT_NE(sent, reads.end());
  const auto next = std::find_if(sent + 1, reads.end(), [](const auto& r) { return r.from_service; });
  ASSERT_NE(next, reads.end());
  EXPECT_EQ(next->bytes, RtuFrame(2, ReadRegisters(150, 1)));
  // The turnaround is 100 ms; without it the read would follow within a few
  // milliseconds. The margin is for this test's own reading thread, which
  // may see the broadcast late on a loaded machine.
  EXPECT_GE(next->time - sent->time, 50ms) << (next->time - sent->time).count() << " ns";
}

struct Refused {
  const char* name;
  const char* options;
  std::uint8_t unit;
  bool write;
  // libmodbus as the master, where it lets one ask that unit; else frames
  // of the test's own.
  bool libmodbus;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedUnitTest : public ModbusGatewayTest, public ::testing::WithParamInterface<Refused> {};

// Unit ids the line does not serve get exception 0x0A from the gateway
// itself, and nothing reaches the slaves.
TEST_P(RefusedUnitTest, GetsException0AAndNothingReachesTheLine) {
  const Refused& c = GetParam();
  ModbusBus bus({1, 2});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  Start(Entry(port, bus.ServicePath() + ",19200E81,modbus-tcp" + c.options));
  TcpMaster master(port);
  ASSERT_TRUE(master.Connected());
  std::uint16_t value = 0;
  if (c.libmodbus) {
    ASSERT_EQ(modbus_set_slave(master.Ctx(1), c.unit), 0);
    if (c.write) {
      EXPECT_EQ(modbus_write_register(master.Ctx(c.unit), 150, 0x4242), -1);
    } else {
      EXPECT_EQ(modbus_read_registers(master.Ctx(c.unit), 150, 1, &value), -1);
    }
    EXPECT_EQ(errno, EMBXGPATH) << modbus_strerror(errno);
  } else {
    TcpClient client(port);
    const std::vector<std::uint8_t> pdu = c.write ? std::vector<std::uint8_t>{0x06, 0x00, 150, 0x42, 0x42}
                                                  : ReadRegisters(150, 1);
    client.Send(TcpFrame(0x5150, c.unit, pdu));
    const std::string exception = TcpFrame(0x5150, c.unit, {static_cast<std::uint8_t>(pdu[0] | 0x80), 0x0A});
    EXPECT_EQ(client.Receive(exception.size()), exception);
  }
  ASSERT_EQ(modbus_read_registers(master.Ctx(1), 150, 1, &value), 1) << modbus_strerror(errno);
  EXPECT_EQ(value, 1150);
  const auto reads = bus.Reads();
  EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const auto& r) { return r.from_service; }), 1);
}

INSTANTIATE_TEST_SUITE_P(Units, RefusedUnitTest,
                         ::testing::Values(Refused{"WriteToUnit0WithoutTheOption", "", 0, true, true},
                                           Refused{"ReadFromUnit0WithTheOption", ",broadcast", 0, false, false},
                                           Refused{"ReadFromUnit248", "", 248, false, false},
                                           Refused{"WriteToUnit255WithTheOption", ",broadcast", 255, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Gateway entries share a line when they agree on everything but their
// mode; a disagreeing one, a raw entry on a gateway's device, a gateway on a
// raw entry's device, and a port shared with a gateway each fail the later
// entry with its line, and the entries that opened serve.
TEST_F(ModbusGatewayTest, EntriesShareALineOnlyWhenTheyAgreeAndNeverWithRawEntries) {
  ModbusBus bus({1});
  ASSERT_TRUE(bus.SlavesConnected());
  PtyDevice raw_device, other_device, spare_device;
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < 6; ++i) ports.push_back(FreePort());
  const std::string line = bus.ServicePath();
  const std::vector<std::pair<std::uint16_t, std::string>> entries{
      {ports[0], line + ",19200E81,modbus-tcp"},
      {ports[1], line + ",19200E81,modbus-rtu"},                   // agrees: shares the line
      {ports[2], line + ",19200E81,modbus-tcp,timeout=500"},       // disagrees
      {ports[3], line + ",19200E81"},                              // raw on the gateway's line
      {ports[4], raw_device.SlavePath() + ",19200E81"},
      {ports[5], raw_device.SlavePath() + ",19200E81,modbus-rtu"},  // gateway on a raw device
      {ports[0], other_device.SlavePath()},                        // raw on the gateway's port
      {ports[4], spare_device.SlavePath() + ",modbus-tcp"},        // gateway on a raw entry's port
  };
  std::string table;
  for (const auto& [port, target] : entries) table += Entry(port, target);
  Start(table);

  const auto target = [&](int k) { return entries[static_cast<std::size_t>(k - 1)].second; };
  const std::string socket_failed = "Произошла ошибка при открытии сокета порт ";
  EXPECT_EQ(LineAfter(kComFailed + target(3)),
            "Запись 3, «" + target(3) + "»: линия уже работает шлюзом Modbus записи 1 («" + target(1) +
                "»), записи одной линии должны совпадать во всём, кроме modbus-rtu и modbus-tcp");
  EXPECT_EQ(LineAfter(kComFailed + target(4)),
            "Запись 4, «" + target(4) +
                "»: устройство работает шлюзом Modbus записи 1, запись без modbus-rtu или modbus-tcp его не делит");
  EXPECT_EQ(LineAfter(kComFailed + target(6)),
            "Запись 6, «" + target(6) +
                "»: устройство занято, его держит запись 5 без режима шлюза Modbus, шлюз его не делит");
  EXPECT_EQ(LineAfter(socket_failed + std::to_string(ports[0])),
            "Запись 7: порт " + std::to_string(ports[0]) +
                " занят шлюзом Modbus записи 1, порт шлюза не делится с другими записями");
  EXPECT_EQ(LineAfter(socket_failed + std::to_string(ports[4])),
            "Запись 8: порт " + std::to_string(ports[4]) +
                " уже открыт записью 5, порт шлюза Modbus не делится с другими записями");
  EXPECT_EQ(ostrel_->CountLogLines(kComFailed), 3) << ostrel_->ActivityLog();
  EXPECT_EQ(ostrel_->CountLogLines(socket_failed), 2) << ostrel_->ActivityLog();

  // Both modes on the shared line.
  TcpMaster master(ports[0]);
  ASSERT_TRUE(master.Connected());
  std::uint16_t value = 0;
  ASSERT_EQ(modbus_read_registers(master.Ctx(1), 42, 1, &value), 1) << modbus_strerror(errno);
  EXPECT_EQ(value, 1042);
  TcpClient rtu(ports[1]);
  rtu.Send(RtuFrame(1, ReadRegisters(43, 1)));
  const std::string answer = RtuFrame(1, RegistersAnswer(1, 43, 1));
  EXPECT_EQ(rtu.Receive(answer.size()), answer);
  // The failed gateway entries keep no listener; the raw entries relay as ever.
  EXPECT_FALSE(PortAcceptsConnections(ports[2]));
  EXPECT_FALSE(PortAcceptsConnections(ports[5]));
  TcpClient raw(ports[4]);
  WaitUntilAccepted(ports[4]);
  raw.Send("poll");
  EXPECT_EQ(raw_device.Receive(4), "poll");
  // A raw entry whose device failed sends nothing to the gateway's line.
  TcpClient lost(ports[3]);
  WaitUntilAccepted(ports[3]);
  lost.Send("lost");
  std::this_thread::sleep_for(200ms);
  for (const auto& read : bus.Reads()) EXPECT_EQ(read.bytes.find("lost"), std::string::npos);

  // The status says the same of each gateway entry.
  const auto line_of = [&](int k) {
    return std::to_string(entries[static_cast<std::size_t>(k - 1)].first) + ";0;1;" + target(k) + ";;";
  };
  const auto status = WaitForStatus(*ostrel_, [&](const nlohmann::json& s) {
    nlohmann::json first = EntryWithLine(s, line_of(1));
    return first["clients"].size() == 1;
  });
  const auto state = [&](int k, const char* part) {
    nlohmann::json entry = EntryWithLine(status, line_of(k));
    return entry[part];
  };
  EXPECT_EQ(state(1, "listener")["state"], "listening") << status.dump(2);
  EXPECT_EQ(state(1, "serial")["state"], "open");
  EXPECT_EQ(state(1, "serial")["settings"], "19200E81,modbus-tcp");
  EXPECT_EQ(state(1, "clients").size(), 1u);
  EXPECT_EQ(state(2, "serial")["state"], "open");
  // One line serves both, and each entry shows it in its own mode.
  EXPECT_EQ(state(2, "serial")["settings"], "19200E81,modbus-rtu");
  EXPECT_EQ(state(3, "listener")["state"], "failed");
  EXPECT_EQ(state(3, "serial")["state"], "failed");
  EXPECT_EQ(state(3, "serial")["reason"].get<std::string>().rfind("линия уже работает шлюзом Modbus записи 1", 0), 0u)
      << status.dump(2);
  EXPECT_EQ(state(6, "serial")["state"], "failed");
  EXPECT_EQ(state(7, "listener")["state"], "failed");
  EXPECT_EQ(state(7, "listener")["reason"], "порт " + std::to_string(ports[0]) +
                                                " занят шлюзом Modbus записи 1, порт шлюза не делится с другими записями");
  EXPECT_EQ(state(8, "listener")["state"], "failed");
  EXPECT_TRUE(state(8, "last_error").is_object());
}

struct Hostile {
  const char* name;
  bool rtu;  // sent to the modbus-rtu entry, else to the modbus-tcp one
  std::string bytes;
  const char* reason;  // how the log says why the client was closed; empty: it is not
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostileStreamTest : public ModbusGatewayTest, public ::testing::WithParamInterface<Hostile> {};

// A stream that cannot be framed closes its client with a log line; one
// that only stops halfway waits. Either way a master beside it is served.
TEST_P(HostileStreamTest, HurtsNoOtherClient) {
  const Hostile& c = GetParam();
  ModbusBus bus({1});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto tcp_port = FreePort(), rtu_port = FreePort();
  Start(Entry(tcp_port, bus.ServicePath() + ",19200E81,modbus-tcp") +
        Entry(rtu_port, bus.ServicePath() + ",19200E81,modbus-rtu"));
  TcpMaster master(tcp_port);
  ASSERT_TRUE(master.Connected());
  TcpClient hostile(c.rtu ? rtu_port : tcp_port);
  hostile.Send(c.bytes);
  const std::string port = std::to_string(c.rtu ? rtu_port : tcp_port);
  if (*c.reason != '\0') {
    EXPECT_TRUE(hostile.WaitForClose());
    EXPECT_TRUE(ostrel_->WaitForLogLine("порта " + port + " отключён: " + c.reason)) << ostrel_->ActivityLog();
  } else {
    EXPECT_EQ(hostile.ReceiveFor(300ms), "");
  }
  for (int i = 0; i < 20; ++i) {
    std::uint16_t value = 0;
    ASSERT_EQ(modbus_read_registers(master.Ctx(1), i, 1, &value), 1) << modbus_strerror(errno);
    EXPECT_EQ(value, 1000 + i);
  }
  EXPECT_EQ(ostrel_->CountLogLines("отключён"), *c.reason != '\0' ? 1 : 0);
}

// Random bytes, the same on every run: unlike a run of one byte value, they
// hold requests of every length and now and then a CRC that holds.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HostileStreamTest,
    ::testing::Values(
        Hostile{"ProtocolIdNotZero", false, std::string("\x00\x01\x00\x01\x00\x06\x01\x03\x00\x00\x00\x01", 12),
                "заголовок Modbus TCP с идентификатором протокола не 0"},
        Hostile{"LengthPastTheLargestPdu", false, std::string("\x00\x01\x00\x00\x00\xFF\x01\x03", 8),
                "заголовок Modbus TCP с недопустимой длиной"},
        Hostile{"LengthWithoutAFunctionCode", false, std::string("\x00\x01\x00\x00\x00\x01\x01", 7),
                "заголовок Modbus TCP с недопустимой длиной"},
        Hostile{"TruncatedHeader", false, std::string("\x00\x01\x00\x00\x00", 5), ""},
        Hostile{"TruncatedRequest", false, std::string("\x00\x01\x00\x00\x00\x06\x01\x03\x00", 9), ""},
        Hostile{"EndlessRtuGarbage", true, std::string(2000, '\xFF'), "в потоке больше шума, чем кадров Modbus RTU"},
        Hostile{"RandomRtuBytes", true, RandomBytes(2000, 7), "в потоке больше шума, чем кадров Modbus RTU"}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that sends far more requests than the line holds for it is read
// only as fast as it is served: every request is answered, in order, and a
// master beside it is served meanwhile.
TEST_F(ModbusGatewayTest, AFloodOfRequestsIsServedWholeWithoutStarvingAnotherMaster) {
  ModbusBus bus({1, 2});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  Start(Entry(port, bus.ServicePath() + ",19200E81,modbus-tcp"));
  constexpr int kFlood = 300;
  std::string flood, expected;
  for (int i = 0; i < kFlood; ++i) {
    const auto unit = static_cast<std::uint8_t>(1 + i % 2);
    const auto reg = static_cast<std::uint16_t>(i % 100);
    flood += TcpFrame(static_cast<std::uint16_t>(0x4000 + i), unit, ReadRegisters(reg, 1));
    expected += TcpFrame(static_cast<std::uint16_t>(0x4000 + i), unit, RegistersAnswer(unit, reg, 1));
  }
  TcpClient flooder(port);
  flooder.Send(flood);
  auto other = std::async(std::launch::async, PollOwnBlock, port, 7, 20);
  EXPECT_EQ(other.get(), "");
  EXPECT_EQ(flooder.Receive(expected.size(), 60s), expected);
}

// A client that goes with requests queued and one in flight takes its
// queue with it; the answer in flight is read and dropped, and the master
// beside it gets only its own answers.
TEST_F(ModbusGatewayTest, AClientThatGoesTakesItsQueuedRequestsWithIt) {
  ModbusBus bus({1});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  Start(Entry(port, bus.ServicePath() + ",19200E81,modbus-tcp"));
  TcpMaster master(port);
  ASSERT_TRUE(master.Connected());
  // The line has opened and kept its first quiet: what comes next goes at once.
  std::uint16_t first = 0;
  ASSERT_EQ(modbus_read_registers(master.Ctx(1), 69, 1, &first), 1) << modbus_strerror(errno);
  {
    TcpClient leaving(port);
    WaitUntilAccepted(port);
    std::string requests;
    for (int i = 0; i < 10; ++i) requests += TcpFrame(static_cast<std::uint16_t>(i), 1, ReadRegisters(60, 1));
    leaving.Send(requests);
    leaving.Reset();
  }
  for (int i = 0; i < 5; ++i) {
    std::uint16_t value = 0;
    ASSERT_EQ(modbus_read_registers(master.Ctx(1), 70 + i, 1, &value), 1) << modbus_strerror(errno);
    EXPECT_EQ(value, 1070 + i);
  }
  // Of the ten, the one in flight went out, perhaps one more before the
  // reset was seen; the queue did not.
  const std::string leaving_request = RtuFrame(1, ReadRegisters(60, 1));
  const auto reads = bus.Reads();
  const auto sent = std::count_if(reads.begin(), reads.end(), [&](const auto& r) { return r.bytes == leaving_request; });
  EXPECT_GE(sent, 1);
  EXPECT_LE(sent, 2);
}

// An RTU client has no transaction id: when it asks again before a slow
// slave has answered, the late answer to its old question is dropped, and
// it gets only the answer to its new one.
TEST_F(ModbusGatewayTest, ALateAnswerIsNotTakenForTheAnswerToAnRtuClientsNextQuestion) {
  ModbusBus bus({1}, 250ms);
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  Start(Entry(port, bus.ServicePath() + ",19200E81,modbus-rtu"));
  TcpClient client(port);
  WaitUntilAccepted(port);
  // The line is past the quiet it keeps when the device opens: the next
  // question goes out at once.
  client.Send(RtuFrame(1, ReadRegisters(5, 1)));
  const std::string first = RtuFrame(1, RegistersAnswer(1, 5, 1));
  ASSERT_EQ(client.Receive(first.size()), first);
  bus.TakeReads();
  client.Send(RtuFrame(1, ReadRegisters(10, 1)));
  std::this_thread::sleep_for(60ms);
  client.Send(RtuFrame(1, ReadRegisters(20, 1)));
  const std::string answer = RtuFrame(1, RegistersAnswer(1, 20, 1));
  EXPECT_EQ(client.Receive(answer.size()), answer);
  EXPECT_EQ(client.ReceiveFor(400ms), "");
  // Both questions went to the slave, and both answers came back on the line.
  const auto reads = bus.Reads();
  EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const auto& r) { return !r.from_service; }), 2);
}

// A corrupted answer costs its own transaction only: a Modbus TCP client
// gets 0x0B for it, and bytes on the line between transactions are
// dropped; both are counted, and the next requests are served.
TEST_F(ModbusGatewayTest, ABadAnswerAndNoiseCostOnlyTheirOwnTransaction) {
  ModbusBus bus({1, 2});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  Start(Entry(port, bus.ServicePath() + ",19200E81,modbus-tcp"));
  TcpMaster master(port);
  ASSERT_TRUE(master.Connected());
  bus.CorruptAnswersOf(2);
  std::uint16_t value = 0;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(modbus_read_registers(master.Ctx(1), i, 1, &value), 1) << modbus_strerror(errno);
    EXPECT_EQ(value, 1000 + i);
    bus.Noise("\x55\xAA\x55");
  }
  EXPECT_EQ(modbus_read_registers(master.Ctx(2), 3, 1, &value), -1);
  EXPECT_EQ(errno, EMBXGTAR) << modbus_strerror(errno);
  ASSERT_EQ(modbus_read_registers(master.Ctx(1), 42, 1, &value), 1) << modbus_strerror(errno);
  EXPECT_EQ(value, 1042);

  const std::string line = std::to_string(port) + ";0;1;" + bus.ServicePath() + ",19200E81,modbus-tcp;;";
  const auto status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  nlohmann::json entry = EntryWithLine(*status, line);
  const nlohmann::json modbus = entry["modbus"];
  ASSERT_TRUE(modbus.is_object()) << status->dump(2);
  EXPECT_EQ(modbus["requests"], 12);
  EXPECT_EQ(modbus["responses"], 11);
  EXPECT_EQ(modbus["crc_errors"], 1);
  EXPECT_EQ(modbus["noise"], 30);
  EXPECT_EQ(modbus["timeouts"], 0);
}

// mbpoll, a third master of its own, reads and writes through a modbus-tcp
// entry.
TEST_F(ModbusGatewayTest, MbpollReadsAndWritesThroughAModbusTcpEntry) {
  ModbusBus bus({1, 2});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  Start(Entry(port, bus.ServicePath() + ",19200E81,modbus-tcp"));
  const auto run = [&](std::vector<std::string> args, const std::string& name) {
    args.insert(args.begin(), {"mbpoll", "-m", "tcp", "-1", "-o", "5", "-p", std::to_string(port)});
    ChildProcess mbpoll(args, dir_ / name);
    EXPECT_TRUE(mbpoll.Started());
    EXPECT_EQ(mbpoll.Wait(30s), 0) << ReadFile(dir_ / name);
    return ReadFile(dir_ / name);
  };
  // References count from 1: reference 11 is register 10.
  const std::string read = run({"-a", "2", "-r", "11", "-c", "3", "127.0.0.1"}, "read.txt");
  EXPECT_NE(read.find("[11]: \t2010"), std::string::npos) << read;
  EXPECT_NE(read.find("[13]: \t2012"), std::string::npos) << read;
  run({"-a", "1", "-r", "101", "127.0.0.1", "4711"}, "write.txt");
  EXPECT_EQ(bus.Slave(0).Register(100), 4711);
  EXPECT_EQ(bus.Slave(1).Register(100), 2100);
}


// Reloads of the table: what a fresh start on the new table would run the
// same way stays, with its masters, queue and counters.

void WriteTable(const TempDir& dir, const std::string& table) {
  std::ofstream(dir.Path() / "cnf_port.cfg", std::ios::binary) << table;
}

// Waits, within bounds, until condition holds.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  for (const auto end = Clock::now() + timeout; Clock::now() < end; std::this_thread::sleep_for(5ms)) {
    if (condition()) return true;
  }
  return condition();
}

bool HasItem(const nlohmann::json& items, const std::string& key, const nlohmann::json& value) {
  return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.value(key, nlohmann::json()) == value; });
}

// A master of a gateway entry polls through two reloads (one asked for,
// one by SIGHUP) that change other entries: it stays connected, every
// answer is right, and the line's counters count every transaction.
TEST_F(ModbusGatewayTest, AMasterStaysConnectedAndTheLineCountsOnThroughReloadsOfOtherEntries) {
  ModbusBus bus({1, 2});
  ASSERT_TRUE(bus.SlavesConnected());
  PtyDevice other;
  const auto port = FreePort(), removed = FreePort(), added = FreePort();
  const std::string gateway = Entry(port, bus.ServicePath() + ",19200E81,modbus-tcp");
  Start(gateway + std::to_string(removed) + ";0;0;0;\r\n");

  std::atomic<bool> stop{false};
  std::atomic<int> transactions{0};
  auto poller = std::async(std::launch::async, [&]() -> std::string {
    TcpMaster master(port);
    if (!master.Connected()) return "cannot connect";
    for (int i = 0; !stop && i < 100000; ++i) {
      const int unit = 1 + i % 2;
      const int first = i % 100;
      std::array<std::uint16_t, 5> registers{};
      if (modbus_read_registers(master.Ctx(unit), first, 5, registers.data()) != 5) {
        return "round " + std::to_string(i) + ": " + modbus_strerror(errno);
      }
      for (int j = 0; j < 5; ++j) {
        if (registers[j] != 1000 * unit + first + j) return "round " + std::to_string(i) + ": wrong answer";
      }
      ++transactions;
    }
    return {};
  });
  const auto at_least = [&](int n) { return WaitUntil([&] { return transactions >= n || poller.wait_for(0s) == std::future_status::ready; }); };
  ASSERT_TRUE(at_least(30));

  WriteTable(dir_, Entry(added, other.SlavePath()) + gateway);
  const ReloadOutcome outcome = ReloadOf(*ostrel_);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  EXPECT_EQ(outcome.result["clients_closed"], 0) << outcome.result.dump(2);
  EXPECT_TRUE(HasItem(outcome.result["kept"], "port", port)) << outcome.result.dump(2);
  EXPECT_TRUE(HasItem(outcome.result["kept"], "device", bus.ServicePath())) << outcome.result.dump(2);
  EXPECT_TRUE(HasItem(outcome.result["closed"], "port", removed)) << outcome.result.dump(2);
  EXPECT_TRUE(HasItem(outcome.result["opened"], "port", added)) << outcome.result.dump(2);
  EXPECT_EQ(outcome.result["changed"].size(), 0u) << outcome.result.dump(2);
  const int after_first = transactions;
  ASSERT_TRUE(at_least(after_first + 30));

  WriteTable(dir_, gateway + std::to_string(removed) + ";0;0;0;\r\n");
  ostrel_->Signal(SIGHUP);
  EXPECT_TRUE(ostrel_->WaitForLogLine("Таблица перечитана: открыто 1, закрыто 2, изменено 0, без изменений 2, "
                                      "не открыто 0, отключено клиентов 0"))
      << ostrel_->ActivityLog();
  const int after_second = transactions;
  ASSERT_TRUE(at_least(after_second + 30));
  stop = true;
  EXPECT_EQ(poller.get(), "");
  EXPECT_EQ(ostrel_->CountLogLines("Маршрут порта"), 0) << ostrel_->ActivityLog();

  const auto status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  const nlohmann::json modbus = EntryWithLine(*status, gateway.substr(0, gateway.size() - 2))["modbus"];
  ASSERT_TRUE(modbus.is_object()) << status->dump(2);
  EXPECT_EQ(modbus["requests"], transactions.load());
  EXPECT_EQ(modbus["responses"], transactions.load());
  EXPECT_EQ(ostrel_->Stop(), 0);
}

// A reload that changes the mode of a gateway's port closes its masters,
// which could not speak to the new one, and keeps the port and the line
// with its counters; one that changes the line's settings keeps them all,
// and the line goes on at the new settings.
TEST_F(ModbusGatewayTest, AReloadThatChangesThePortsModeClosesItsMastersOneThatChangesTheLineKeepsThem) {
  ModbusBus bus({1});
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  Start(Entry(port, bus.ServicePath() + ",19200N81,modbus-tcp"));
  TcpMaster master(port);
  ASSERT_TRUE(master.Connected());
  std::uint16_t value = 0;
  ASSERT_EQ(modbus_read_registers(master.Ctx(1), 3, 1, &value), 1) << modbus_strerror(errno);

  WriteTable(dir_, Entry(port, bus.ServicePath() + ",19200N81,modbus-rtu"));
  ReloadOutcome outcome = ReloadOf(*ostrel_);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  EXPECT_EQ(outcome.result["clients_closed"], 1) << outcome.result.dump(2);
  EXPECT_TRUE(HasItem(outcome.result["kept"], "port", port)) << outcome.result.dump(2);
  EXPECT_TRUE(HasItem(outcome.result["kept"], "device", bus.ServicePath())) << outcome.result.dump(2);
  EXPECT_EQ(ostrel_->CountLogLines("Маршрут порта " + std::to_string(port) + " изменён, его клиенты отключены"), 1)
      << ostrel_->ActivityLog();
  EXPECT_EQ(modbus_read_registers(master.Ctx(1), 3, 1, &value), -1);

  auto rtu = std::make_unique<TcpClient>(port);
  rtu->Send(RtuFrame(1, ReadRegisters(4, 1)));
  const std::string answer = RtuFrame(1, RegistersAnswer(1, 4, 1));
  EXPECT_EQ(rtu->Receive(answer.size()), answer);
  auto status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  const std::string rtu_line = std::to_string(port) + ";0;1;" + bus.ServicePath() + ",19200N81,modbus-rtu;;";
  EXPECT_EQ(EntryWithLine(*status, rtu_line)["modbus"]["requests"], 2) << status->dump(2);

  WriteTable(dir_, Entry(port, bus.ServicePath() + ",9600N81,modbus-rtu,timeout=500"));
  outcome = ReloadOf(*ostrel_);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  EXPECT_EQ(outcome.result["clients_closed"], 0) << outcome.result.dump(2);
  ASSERT_EQ(outcome.result["changed"].size(), 1u) << outcome.result.dump(2);
  EXPECT_EQ(outcome.result["changed"][0]["settings"], "9600N81,modbus-rtu,timeout=500");
  EXPECT_EQ(ostrel_->CountLogLines("СОМ-порт " + bus.ServicePath() +
                                   " переведён на настройки 9600N81,modbus-rtu,timeout=500"),
            1)
      << ostrel_->ActivityLog();
  rtu->Send(RtuFrame(1, ReadRegisters(5, 1)));
  const std::string next = RtuFrame(1, RegistersAnswer(1, 5, 1));
  EXPECT_EQ(rtu->Receive(next.size()), next);
  EXPECT_FALSE(rtu->WaitForClose(200ms));
  status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  const nlohmann::json entry =
      EntryWithLine(*status, std::to_string(port) + ";0;1;" + bus.ServicePath() + ",9600N81,modbus-rtu,timeout=500;;");
  EXPECT_EQ(entry["modbus"]["requests"], 3) << status->dump(2);
  EXPECT_EQ(entry["serial"]["settings"], "9600N81,modbus-rtu,timeout=500") << status->dump(2);
  EXPECT_EQ(ostrel_->Stop(), 0);
}

// New line settings wait for the transaction in flight: its answer, sent
// by the slave at the old settings, reaches its master; then the device
// runs at the new ones and the master is served on.
TEST_F(ModbusGatewayTest, NewLineSettingsWaitForTheTransactionInFlight) {
  PtyDevice slave;  // the test answers as the slave
  const auto port = FreePort();
  Start(Entry(port, slave.SlavePath() + ",19200N81,modbus-rtu"));
  TcpClient master(port);
  master.Send(RtuFrame(1, ReadRegisters(0, 1)));
  ASSERT_EQ(slave.Receive(8), RtuFrame(1, ReadRegisters(0, 1)));

  WriteTable(dir_, Entry(port, slave.SlavePath() + ",9600N82,modbus-rtu"));
  const ReloadOutcome outcome = ReloadOf(*ostrel_);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  EXPECT_EQ(outcome.result["changed"].size(), 1u) << outcome.result.dump(2);
  EXPECT_EQ(platform::ReadLineRate(slave.MasterFd()), 19200u);
  const std::string answer = RtuFrame(1, RegistersAnswer(1, 0, 1));
  slave.Send(answer);
  EXPECT_EQ(master.Receive(answer.size()), answer);

  EXPECT_TRUE(WaitUntil([&] { return platform::ReadLineRate(slave.MasterFd()) == 9600u; }, 5s));
  termios tio{};
  ASSERT_EQ(::tcgetattr(slave.MasterFd(), &tio), 0);
  EXPECT_EQ(tio.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  master.Send(RtuFrame(1, ReadRegisters(1, 1)));
  ASSERT_EQ(slave.Receive(8), RtuFrame(1, ReadRegisters(1, 1)));
  const std::string next = RtuFrame(1, RegistersAnswer(1, 1, 1));
  slave.Send(next);
  EXPECT_EQ(master.Receive(next.size()), next);
  EXPECT_EQ(ostrel_->Stop(), 0);
}

// A reload to a table where gateway entries fail writes the lines a fresh
// start on that table writes, and leaves the same status; the master of the
// entry that stays is served throughout.
TEST_F(ModbusGatewayTest, AReloadWhereGatewayEntriesFailLogsAndShowsWhatAFreshStartDoes) {
  ModbusBus bus({1});
  ASSERT_TRUE(bus.SlavesConnected());
  PtyDevice raw_device, other_device;
  const auto p1 = FreePort(), p2 = FreePort(), p3 = FreePort(), p4 = FreePort();
  const std::string line = bus.ServicePath();
  const std::string kept = Entry(p1, line + ",modbus-tcp");
  Start(kept);
  TcpMaster master(p1);
  ASSERT_TRUE(master.Connected());
  std::uint16_t value = 0;
  ASSERT_EQ(modbus_read_registers(master.Ctx(1), 3, 1, &value), 1) << modbus_strerror(errno);

  WriteTable(dir_, kept + Entry(p2, line + ",modbus-rtu,timeout=500") +  // disagrees with the line
                       Entry(p3, raw_device.SlavePath()) +
                       Entry(p4, raw_device.SlavePath() + ",modbus-rtu") +  // a gateway on a raw device
                       Entry(p1, other_device.SlavePath()));                // raw on the gateway's port
  const ReloadOutcome outcome = ReloadOf(*ostrel_);
  EXPECT_EQ(outcome.exit_code, 2) << outcome.error;
  EXPECT_EQ(outcome.result["failed"].size(), 3u) << outcome.result.dump(2);
  EXPECT_EQ(outcome.result["clients_closed"], 0) << outcome.result.dump(2);
  ASSERT_EQ(modbus_read_registers(master.Ctx(1), 4, 1, &value), 1) << modbus_strerror(errno);
  EXPECT_EQ(value, 1004);
  EXPECT_FALSE(PortAcceptsConnections(p2));
  EXPECT_FALSE(PortAcceptsConnections(p4));
  const auto reloaded = StatusOf(*ostrel_);
  ASSERT_TRUE(reloaded.has_value());
  EXPECT_EQ(ostrel_->Stop(), 0);

  // The lines of the entries, as the reload wrote them and as a start on
  // the same table writes them.
  const auto entry_lines = [](const std::vector<std::string>& log) {
    std::vector<std::string> lines;
    for (const auto& l : log) {
      if (l.starts_with("Запись ") || l.starts_with("Произошла ошибка")) lines.push_back(l);
    }
    return lines;
  };
  const std::vector<std::string> after_reload = entry_lines(ostrel_->ActivityLogMessages());
  ASSERT_FALSE(after_reload.empty()) << ostrel_->ActivityLog();
  Start(std::nullopt);
  ASSERT_TRUE(ostrel_->WaitForLogLine("ServiceExecute", 2));
  const auto started = StatusOf(*ostrel_);
  ASSERT_TRUE(started.has_value());
  const std::vector<std::string> both = entry_lines(ostrel_->ActivityLogMessages());
  ASSERT_EQ(both.size(), 2 * after_reload.size()) << ostrel_->ActivityLog();
  EXPECT_EQ(std::vector<std::string>(both.begin() + static_cast<std::ptrdiff_t>(after_reload.size()), both.end()),
            after_reload);
  EXPECT_EQ(EntryShapes(*reloaded), EntryShapes(*started))
      << "reloaded: " << reloaded->dump(2) << "\nstarted: " << started->dump(2);
}

// A device not there at the start: the gateway's port is open all the same,
// a Modbus TCP master hears 0x0A (path unavailable) at once, not after a
// timeout, an RTU master nothing; once the device appears it is served.
TEST_F(ModbusGatewayTest, ADeviceMissingAtTheStartFailsFastThenIsServedOnceItAppears) {
  const auto link = (dir_.Path() / "meter").string();
  const auto tcp_port = FreePort(), rtu_port = FreePort();
  Start(Entry(tcp_port, link + ",19200E81,modbus-tcp") + Entry(rtu_port, link + ",19200E81,modbus-rtu"));
  TcpMaster master(tcp_port);
  ASSERT_TRUE(master.Connected());
  std::uint16_t value = 0;
  EXPECT_EQ(modbus_read_registers(master.Ctx(1), 5, 1, &value), -1);
  EXPECT_EQ(errno, EMBXGPATH) << modbus_strerror(errno);
  TcpClient rtu(rtu_port);
  rtu.Send(RtuFrame(1, ReadRegisters(5, 1)));
  EXPECT_EQ(rtu.ReceiveFor(300ms), "");
  const auto missing = StatusOf(*ostrel_);
  ASSERT_TRUE(missing.has_value());
  const auto& entry = (*missing)["entries"][0];
  EXPECT_EQ(entry["listener"]["state"], "listening") << entry.dump(2);
  EXPECT_EQ(entry["serial"]["state"], "lost") << entry.dump(2);
  EXPECT_NE(entry["serial"]["reason"].get<std::string>().find("No such file"), std::string::npos);
  EXPECT_EQ(entry["modbus"]["failed_fast"], 2) << entry.dump(2);

  ModbusBus bus({1});
  ASSERT_TRUE(bus.SlavesConnected());
  std::filesystem::create_symlink(bus.ServicePath(), link);
  ASSERT_TRUE(ostrel_->WaitForLogLine("\u0421\u041e\u041c-порт " + link + " снова открыт", 1, 15s))
      << ostrel_->ActivityLog();
  ASSERT_EQ(modbus_read_registers(master.Ctx(1), 5, 1, &value), 1) << modbus_strerror(errno);
  EXPECT_EQ(value, 1005);
  rtu.Send(RtuFrame(1, ReadRegisters(6, 1)));
  const std::string answer = RtuFrame(1, RegistersAnswer(1, 6, 1));
  EXPECT_EQ(rtu.Receive(answer.size()), answer);
}

// A slave a little slower than the line's timeout, with masters of both
// modes asking for blocks of different sizes: each master gets its own
// answer or the failure of its own request, never another's answer.
TEST_F(ModbusGatewayTest, ASlaveSlowerThanTheTimeoutNeverAnswersAnotherMastersRequest) {
  ModbusBus bus({1}, 210ms);
  ASSERT_TRUE(bus.SlavesConnected());
  const auto tcp_port = FreePort(), rtu_port = FreePort();
  Start(Entry(tcp_port, bus.ServicePath() + ",19200E81,modbus-tcp,timeout=200") +
        Entry(rtu_port, bus.ServicePath() + ",19200E81,modbus-rtu,timeout=200"));
  std::atomic<int> wrong{0}, answered{0};
  std::thread tcp_master([&] {
    TcpMaster master(tcp_port);
    for (int i = 0; i < 8; ++i) {
      std::array<std::uint16_t, 10> values{};
      const int got = modbus_read_registers(master.Ctx(1), 10, 10, values.data());
      if (got == 10) {
        ++answered;
        for (int r = 0; r < 10; ++r) wrong += values[static_cast<std::size_t>(r)] != 1010 + r;
      } else if (got != -1) {
        ++wrong;
      }
    }
  });
  std::thread rtu_master([&] {
    TcpClient rtu(rtu_port);
    for (int i = 0; i < 8; ++i) {
      rtu.Send(RtuFrame(1, ReadRegisters(static_cast<std::uint16_t>(50 + i), 2)));
      const std::string got = rtu.ReceiveFor(700ms);
      if (got.empty()) continue;
      ++answered;
      wrong += got != RtuFrame(1, RegistersAnswer(1, static_cast<std::uint16_t>(50 + i), 2));
    }
  });
  tcp_master.join();
  rtu_master.join();
  EXPECT_EQ(wrong, 0);
  const auto status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  const auto& modbus = (*status)["entries"][0]["modbus"];
  // Late answers fell into the quiet after a timeout, or met a request of
  // another size.
  EXPECT_GT(modbus["timeouts"].get<int>(), 0) << modbus.dump(2);
  EXPECT_GT(modbus["guarded"].get<int>() + modbus["stale"].get<int>(), 0) << modbus.dump(2);
}

// An entry flipped from gateway to raw and back by reloads while masters
// poll through it, with a slave slow enough that answers are still on their
// way at each flip: whatever a master gets is its own answer or an error.
TEST_F(ModbusGatewayTest, AnEntryFlippedToRawAndBackWhileMastersPollGivesNoWrongAnswer) {
  ModbusBus bus({1}, 40ms);
  ASSERT_TRUE(bus.SlavesConnected());
  const auto port = FreePort();
  const std::string gateway = Entry(port, bus.ServicePath() + ",19200E81,modbus-tcp,timeout=100");
  const std::string raw = Entry(port, bus.ServicePath() + ",19200E81");
  Start(gateway);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, right{0};
  std::vector<std::thread> masters;
  for (int m = 0; m < 3; ++m) {
    masters.emplace_back([&, m] {
      while (!stop) {
        TcpMaster master(port);
        if (!master.Connected()) {
          std::this_thread::sleep_for(20ms);
          continue;
        }
        modbus_set_response_timeout(master.operator->(), 0, 300000);
        for (int i = 0; i < 50 && !stop; ++i) {
          const int first = 10 * m + i % 7, count = 1 + (i + m) % 5;
          std::uint16_t values[8] = {};
          const int got = modbus_read_registers(master.Ctx(1), first, count, values);
          if (got < 0) {
            if (errno != EMBXGTAR && errno != EMBXGPATH) break;  // a closed or raw connection: connect again
            continue;
          }
          bool ok = got == count;
          for (int r = 0; ok && r < count; ++r) ok = values[r] == 1000 + first + r;
          ok ? ++right : ++wrong;
        }
      }
    });
  }
  for (int flip = 0; flip < 6; ++flip) {
    std::this_thread::sleep_for(700ms);
    WriteTable(dir_, flip % 2 == 0 ? raw : gateway);
    ReloadOf(*ostrel_);
  }
  std::this_thread::sleep_for(700ms);
  stop = true;
  for (auto& m : masters) m.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(right, 0);
}

}  // namespace
}  // namespace ostrel::test
