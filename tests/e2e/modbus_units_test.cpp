// The real ostrel serving a site of several pseudo-terminal lines behind
// one port: gateway entries with units= share it, each line's libmodbus
// slaves with the same unit ids as the other lines', and the masters, of
// either mode, reach each slave by the id its entry gives it.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "modbus/adu.h"
#include "modbus_bus.h"
#include "modbus_frames.h"
#include "ostrel_process.h"
#include "service_status.h"
#include "temp_dir.h"
#include "test_ports.h"

namespace ostrel::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string Entry(std::uint16_t port, const std::string& target) {
  return std::to_string(port) + ";0;1;" + target + ";;\r\n";
}

std::vector<std::uint8_t> WriteRegister(std::uint16_t address, std::uint16_t value) {
  return {0x06, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Each line's slaves have a mark of their own (ModbusSlave): register i of
// unit u on line l holds 1000 u + Mark(l) + i.
constexpr int Mark(std::size_t line) { return 100 * static_cast<int>(line + 1); }

std::vector<std::uint8_t> RegistersAnswer(int line_unit, std::size_t line, std::uint16_t first, std::uint16_t count) {
  std::vector<std::uint8_t> pdu{0x03, static_cast<std::uint8_t>(2 * count)};
  for (int i = first; i < first + count; ++i) {
    const int value = 1000 * line_unit + Mark(line) + i;
    pdu.push_back(static_cast<std::uint8_t>(value >> 8));
    pdu.push_back(static_cast<std::uint8_t>(value));
  }
  return pdu;
}

// The site: three lines, each with slaves 1 and 2.
//   line 0: the master's units 1-2, as they are
//   line 1: the master's 101-102, renumbered to 1-2
//   line 2: the master's 201-202, renumbered to 1-2
struct SiteUnit {
  std::uint8_t unit;  // the master's id
  std::size_t line;
  std::uint8_t line_unit;
};
constexpr std::array kSite{SiteUnit{1, 0, 1},   SiteUnit{2, 0, 2},   SiteUnit{101, 1, 1},
                           SiteUnit{102, 1, 2}, SiteUnit{201, 2, 1}, SiteUnit{202, 2, 2}};
const std::array<std::string, 3> kRanges{"units=1-2", "units=101-102:1", "units=201-202:1"};

void WriteTable(const TempDir& dir, const std::string& table) {
  std::ofstream(dir.Path() / "cnf_port.cfg", std::ios::binary) << table;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  for (const auto end = Clock::now() + timeout; Clock::now() < end; std::this_thread::sleep_for(5ms)) {
    if (condition()) return true;
  }
  return condition();
}

// The requests the service sent on a line.
std::vector<std::string> Requests(const ModbusBus& bus) {
  std::vector<std::string> sent;
  for (const auto& run : bus.Runs()) {
    if (run.from_service) sent.push_back(run.bytes);
  }
  return sent;
}

class ModbusUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      lines_[i] = std::make_unique<ModbusBus>(std::vector<int>{1, 2}, 0ms, 200ms, Mark(i));
      ASSERT_TRUE(lines_[i]->SlavesConnected());
    }
  }
  // A line's hold may ask another line, which goes first.
  void TearDown() override {
    for (const auto& line : lines_) {
      if (line) line->HoldAnswersUntil({}, 0ms);
    }
  }

  // Entry i of the site on port, in mode, with more options after its range.
  std::string SiteEntry(std::uint16_t port, std::size_t i, const std::string& mode,
                        const std::string& more = "") const {
    return Entry(port, lines_[i]->ServicePath() + ",19200E81," + mode + "," + kRanges[i] + more);
  }
  std::string Site(std::uint16_t port, const std::string& mode) const {
    return SiteEntry(port, 0, mode) + SiteEntry(port, 1, mode) + SiteEntry(port, 2, mode);
  }

  void Start(const std::string& table) {
    ostrel_ = std::make_unique<OstrelProcess>(dir_, table);
    ostrel_->Start();
    ASSERT_TRUE(ostrel_->WaitUntilRunning());
  }

  std::array<std::unique_ptr<ModbusBus>, 3> lines_;
  TempDir dir_;
  std::unique_ptr<OstrelProcess> ostrel_;
};

// A Modbus TCP master (libmodbus) and an RTU-over-TCP master poll every unit
// of the site at once, each through its own port onto the same three
// lines: every answer is the one its line's slave gives, under the id the
// master asked, and each line hears only its own ids.
TEST_F(ModbusUnitsTest, BothMastersReachEveryUnitOfTheSiteRenumberedAndFromTheLineAsked) {
  const auto tcp_port = FreePort(), rtu_port = FreePort();
  Start(Site(tcp_port, "modbus-tcp") + Site(rtu_port, "modbus-rtu"));

  auto tcp = std::async(std::launch::async, [&]() -> std::string {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", tcp_port);
    if (modbus_connect(ctx) != 0) return "cannot connect";
    modbus_set_response_timeout(ctx, 5, 0);
    std::string wrong;
    for (int round = 0; round < 60 && wrong.empty(); ++round) {
      const SiteUnit& u = kSite[round % kSite.size()];
      const int first = round % 50;
      std::array<std::uint16_t, 4> registers{};
      modbus_set_slave(ctx, u.unit);
      if (modbus_read_registers(ctx, first, 4, registers.data()) != 4) {
        wrong = "unit " + std::to_string(u.unit) + ": " + modbus_strerror(errno);
      }
      for (int j = 0; j < 4 && wrong.empty(); ++j) {
        if (registers[j] != 1000 * u.line_unit + Mark(u.line) + first + j) {
          wrong = "unit " + std::to_string(u.unit) + " register " + std::to_string(first + j) + " is " +
                  std::to_string(registers[j]);
        }
      }
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return wrong;
  });
  {
    TcpClient rtu(rtu_port);
    for (int round = 0; round < 60; ++round) {
      const SiteUnit& u = kSite[(round + 3) % kSite.size()];
      const auto first = static_cast<std::uint16_t>(round % 50);
      rtu.Send(RtuFrame(u.unit, ReadRegisters(first, 4)));
      // The master's id, and a CRC over it, not the line's.
      const std::string expected = RtuFrame(u.unit, RegistersAnswer(u.line_unit, u.line, first, 4));
      ASSERT_EQ(rtu.Receive(expected.size()), expected) << "unit " << int(u.unit) << " round " << round;
    }
  }
  EXPECT_EQ(tcp.get(), "");
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    for (const std::string& request : Requests(*lines_[i])) {
      ASSERT_GE(request.size(), 1u);
      EXPECT_TRUE(request[0] == 1 || request[0] == 2)
          << "line " << i << " heard unit " << int(std::uint8_t(request[0]));
    }
    EXPECT_EQ(lines_[i]->Slave(0).BadCrcs() + lines_[i]->Slave(1).BadCrcs(), 0);
  }
  EXPECT_EQ(ostrel_->Stop(), 0);
}

// The first line's slave holds its answer until the second line has heard
// its request: only a gateway with both requests in flight at once answers
// both in time (one after the other, the first would time out with 0x0B).
// The Modbus TCP master's answers come back as the lines give them, each
// with its own transaction id.
TEST_F(ModbusUnitsTest, LinesWorkAtOnceAndATcpMastersAnswersComeBackAsEachLineGivesThem) {
  const auto port = FreePort();
  Start(Site(port, "modbus-tcp"));
  ModbusBus& second = *lines_[1];
  lines_[0]->HoldAnswersUntil([&second] { return second.Asked(); }, 3s);
  TcpClient master(port);
  master.Send(TcpFrame(0x0101, 1, ReadRegisters(10, 2)));
  // Sent on its own, after the first had time to reach its line.
  std::this_thread::sleep_for(50ms);
  master.Send(TcpFrame(0x0202, 101, ReadRegisters(20, 2)));
  const std::string from_second = TcpFrame(0x0202, 101, RegistersAnswer(1, 1, 20, 2));
  const std::string from_first = TcpFrame(0x0101, 1, RegistersAnswer(1, 0, 10, 2));
  // Either may come first: the first line's answer is let go as the
  // second line's request goes out.
  const std::string answers = master.Receive(from_second.size() + from_first.size());
  EXPECT_TRUE(answers == from_second + from_first || answers == from_first + from_second)
      << testing::PrintToString(answers);
  EXPECT_EQ(ostrel_->Stop(), 0);
}

// An RTU master has one request at a time: once it asks another line, the
// answer to what it asked before is not passed on.
TEST_F(ModbusUnitsTest, AnRtuMasterHearsOnlyTheAnswerToItsNewestRequest) {
  const auto port = FreePort();
  Start(Site(port, "modbus-rtu"));
  ModbusBus& third = *lines_[2];
  lines_[0]->HoldAnswersUntil([&third] { return third.Asked(); }, 3s);
  TcpClient master(port);
  master.Send(RtuFrame(2, ReadRegisters(10, 2)));
  ASSERT_TRUE(WaitUntil([&] { return lines_[0]->Asked(); }, 5s));
  master.Send(RtuFrame(202, ReadRegisters(30, 1)));
  const std::string newest = RtuFrame(202, RegistersAnswer(2, 2, 30, 1));
  EXPECT_EQ(master.Receive(newest.size()), newest);
  // The first line's answer came meanwhile, and goes nowhere.
  EXPECT_EQ(master.ReceiveFor(300ms), "");
  EXPECT_FALSE(Requests(*lines_[0]).empty());
  EXPECT_EQ(ostrel_->Stop(), 0);
}

struct Unclaimed {
  const char* name;
  std::uint8_t unit;
  std::vector<std::uint8_t> pdu;
};

void PrintTo(const Unclaimed& c, std::ostream* os) { *os << c.name; }

class UnclaimedUnitTest : public ModbusUnitsTest, public ::testing::WithParamInterface<Unclaimed> {};

// An id no entry of the port serves, and a broadcast where no entry takes
// one, reach no line: the gateway answers a Modbus TCP master with 0x0A
// itself and an RTU master not at all; both go on being served.
TEST_P(UnclaimedUnitTest, GetsException0AOverTcpSilenceOverRtuAndReachesNoLine) {
  const Unclaimed& c = GetParam();
  const auto tcp_port = FreePort(), rtu_port = FreePort();
  Start(Site(tcp_port, "modbus-tcp") + Site(rtu_port, "modbus-rtu"));
  TcpClient tcp(tcp_port);
  tcp.Send(TcpFrame(0x0A0A, c.unit, c.pdu));
  const std::string exception = TcpFrame(0x0A0A, c.unit, {static_cast<std::uint8_t>(c.pdu[0] | 0x80), 0x0A});
  EXPECT_EQ(tcp.Receive(exception.size()), exception);
  TcpClient rtu(rtu_port);
  rtu.Send(RtuFrame(c.unit, c.pdu));
  EXPECT_EQ(rtu.ReceiveFor(400ms), "");
  for (const auto& line : lines_) EXPECT_TRUE(Requests(*line).empty());

  rtu.Send(RtuFrame(102, ReadRegisters(5, 1)));
  const std::string answer = RtuFrame(102, RegistersAnswer(2, 1, 5, 1));
  EXPECT_EQ(rtu.Receive(answer.size()), answer);
  tcp.Send(TcpFrame(7, 201, ReadRegisters(5, 1)));
  const std::string tcp_answer = TcpFrame(7, 201, RegistersAnswer(1, 2, 5, 1));
  EXPECT_EQ(tcp.Receive(tcp_answer.size()), tcp_answer);
  EXPECT_EQ(ostrel_->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ids, UnclaimedUnitTest,
                         ::testing::Values(Unclaimed{"BetweenTwoRanges", 50, ReadRegisters(0, 1)},
                                           Unclaimed{"JustPastARange", 103, ReadRegisters(0, 1)},
                                           Unclaimed{"PastTheLastRange", 203, ReadRegisters(0, 1)},
                                           Unclaimed{"AboveTheLineIds", 255, ReadRegisters(0, 1)},
                                           Unclaimed{"ABroadcastNoEntryTakes", 0, WriteRegister(150, 0x4242)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A unit-0 write goes to every line whose entry has broadcast, unanswered,
// and to no other; each entry's write rules hold for its own line.
TEST_F(ModbusUnitsTest, ABroadcastReachesTheLinesThatTakeItAndWriteRulesAreEachEntrys) {
  const auto port = FreePort();
  Start(SiteEntry(port, 0, "modbus-tcp", ",broadcast") + SiteEntry(port, 1, "modbus-tcp", ",broadcast,readonly") +
        SiteEntry(port, 2, "modbus-tcp"));
  TcpClient master(port);
  master.Send(TcpFrame(1, 0, WriteRegister(150, 0x4242)));
  // A read after it on the first line already sees the value.
  master.Send(TcpFrame(2, 2, ReadRegisters(150, 1)));
  const std::string seen = TcpFrame(2, 2, {0x03, 0x02, 0x42, 0x42});
  EXPECT_EQ(master.Receive(seen.size()), seen);
  EXPECT_EQ(master.ReceiveFor(300ms), "");
  EXPECT_EQ(lines_[0]->Slave(0).Register(150), 0x4242);
  EXPECT_EQ(lines_[0]->Slave(1).Register(150), 0x4242);
  // The second line's entry is read-only, the third takes no broadcast.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(lines_[i]->Slave(0).Register(150), 1000 + Mark(i) + 150) << "line " << i;
  }
  master.Send(TcpFrame(3, 101, WriteRegister(150, 7)));
  const std::string refused = TcpFrame(3, 101, {0x86, 0x01});
  EXPECT_EQ(master.Receive(refused.size()), refused);
  master.Send(TcpFrame(4, 201, WriteRegister(150, 7)));
  const std::string written = TcpFrame(4, 201, WriteRegister(150, 7));
  EXPECT_EQ(master.Receive(written.size()), written);
  EXPECT_EQ(lines_[2]->Slave(0).Register(150), 7);
  for (const std::string& request : Requests(*lines_[1])) {
    EXPECT_NE(static_cast<std::uint8_t>(request[1]), 0x06) << "a write reached the read-only line";
  }
  // Each entry counts the writes its own rules refused: the read-only one
  // the broadcast and the write to 101.
  const auto status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  const std::array<std::string, 3> entries{SiteEntry(port, 0, "modbus-tcp", ",broadcast"),
                                           SiteEntry(port, 1, "modbus-tcp", ",broadcast,readonly"),
                                           SiteEntry(port, 2, "modbus-tcp")};
  const std::array<int, 3> refused_writes{0, 2, 0};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const nlohmann::json modbus = EntryWithLine(*status, entries[i].substr(0, entries[i].size() - 2))["modbus"];
    EXPECT_EQ(modbus["refused_writes"], refused_writes[i]) << "entry " << i + 1 << ": " << modbus.dump(2);
  }
  EXPECT_EQ(ostrel_->Stop(), 0);
}

struct Refusal {
  const char* name;
  std::vector<std::string> second;  // the later entry's Target after the device
  std::string line;                 // its log line
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class ShareRefusalTest : public ModbusUnitsTest, public ::testing::WithParamInterface<Refusal> {};

// A later entry that may not share the port fails with its line and opens
// nothing; the entries before it serve as they would alone.
TEST_P(ShareRefusalTest, FailsTheLaterEntryWithItsLineAndTheFirstServes) {
  const Refusal& c = GetParam();
  const auto port = FreePort();
  std::string table = SiteEntry(port, 0, "modbus-tcp");
  for (const std::string& target : c.second) table += Entry(port, lines_[1]->ServicePath() + ",19200E81," + target);
  Start(table);
  std::string line = c.line;
  line.replace(line.find("{port}"), 6, std::to_string(port));
  EXPECT_TRUE(ostrel_->WaitForLogLine(line)) << ostrel_->ActivityLog();
  TcpClient master(port);
  master.Send(TcpFrame(1, 2, ReadRegisters(0, 1)));
  const std::string answer = TcpFrame(1, 2, RegistersAnswer(2, 0, 0, 1));
  EXPECT_EQ(master.Receive(answer.size()), answer);
  EXPECT_TRUE(Requests(*lines_[1]).empty());
  EXPECT_EQ(ostrel_->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ShareRefusalTest,
    ::testing::Values(
        Refusal{"Overlap",
                {"modbus-tcp,units=2-5"},
                "Запись 2: номера units=2-5 на порту {port} пересекаются с номерами записи 1"},
        Refusal{"OtherMode",
                {"modbus-rtu,units=101-102:1"},
                "Запись 2: порт {port} уже открыт записью 1 в другом режиме Modbus, порт делят записи одного режима"},
        Refusal{"NoUnits",
                {"modbus-tcp"},
                "Запись 2: порт {port} уже открыт записью 1, порт шлюза Modbus делят только записи, у каждой из "
                "которых есть units="},
        Refusal{"OtherAllowList",
                {"modbus-tcp,units=101-102:1,allow=10.0.0.0/8"},
                "Запись 2: порт {port} уже открыт записью 1 с другими bind= или allow=, записи общего порта задают "
                "их одинаково"}),
    [](const auto& info) { return std::string(info.param.name); });

// An entry of the site whose line cannot open leaves its ids to nobody; the
// port stays open for the others, and their masters are served.
TEST_F(ModbusUnitsTest, AnEntryWhoseLineFailsLeavesItsIdsToNobodyAndThePortServesTheOthers) {
  const auto port = FreePort(), raw_port = FreePort();
  Start(Entry(raw_port, lines_[1]->ServicePath() + ",19200E81") + SiteEntry(port, 0, "modbus-tcp") +
        SiteEntry(port, 1, "modbus-tcp") + SiteEntry(port, 2, "modbus-tcp"));
  TcpClient master(port);
  const std::array<std::pair<std::uint8_t, std::string>, 3> asked{
      std::pair{std::uint8_t{101}, TcpFrame(1, 101, {0x83, 0x0A})},
      std::pair{std::uint8_t{202}, TcpFrame(2, 202, RegistersAnswer(2, 2, 0, 1))},
      std::pair{std::uint8_t{1}, TcpFrame(3, 1, RegistersAnswer(1, 0, 0, 1))}};
  std::uint16_t transaction = 0;
  for (const auto& [unit, expected] : asked) {
    master.Send(TcpFrame(++transaction, unit, ReadRegisters(0, 1)));
    EXPECT_EQ(master.Receive(expected.size()), expected) << "unit " << int(unit);
  }
  const auto status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  const std::string failed = SiteEntry(port, 1, "modbus-tcp");
  const nlohmann::json entry = EntryWithLine(*status, failed.substr(0, failed.size() - 2));
  EXPECT_EQ(entry["serial"]["state"], "failed") << entry.dump(2);
  EXPECT_EQ(ostrel_->Stop(), 0);
}

// A reload that changes a range, drops an entry and brings it back applies
// to the next request of a master that stays connected throughout.
TEST_F(ModbusUnitsTest, AReloadChangesTheRoutesForTheNextRequestAndKeepsTheMasters) {
  const auto port = FreePort();
  Start(Site(port, "modbus-tcp"));
  TcpClient master(port);
  std::uint16_t transaction = 0;
  // The master asks unit; line_unit of line should answer, or nobody.
  const auto asks = [&](std::uint8_t unit, std::optional<std::pair<int, std::size_t>> from) {
    ++transaction;
    master.Send(TcpFrame(transaction, unit, ReadRegisters(3, 1)));
    const std::string expected = from ? TcpFrame(transaction, unit, RegistersAnswer(from->first, from->second, 3, 1))
                                      : TcpFrame(transaction, unit, {0x83, 0x0A});
    EXPECT_EQ(master.Receive(expected.size()), expected) << "unit " << int(unit);
  };
  asks(101, std::pair{1, 1});

  const std::string moved = Entry(port, lines_[1]->ServicePath() + ",19200E81,modbus-tcp,units=111-112:1");
  WriteTable(dir_, SiteEntry(port, 0, "modbus-tcp") + moved);
  ReloadOutcome outcome = ReloadOf(*ostrel_);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  EXPECT_EQ(outcome.result["clients_closed"], 0) << outcome.result.dump(2);
  asks(112, std::pair{2, 1});
  asks(101, std::nullopt);
  asks(201, std::nullopt);
  asks(2, std::pair{2, 0});

  WriteTable(dir_, SiteEntry(port, 0, "modbus-tcp") + moved + SiteEntry(port, 2, "modbus-tcp"));
  outcome = ReloadOf(*ostrel_);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  EXPECT_EQ(outcome.result["clients_closed"], 0) << outcome.result.dump(2);
  asks(201, std::pair{1, 2});
  asks(111, std::pair{1, 1});
  EXPECT_EQ(ostrel_->CountLogLines("Маршрут порта"), 0) << ostrel_->ActivityLog();
  EXPECT_EQ(ostrel_->Stop(), 0);
}

// Each entry of the site shows its range, the port's requests for ids
// nobody serves, and its line's units with the masters' ids beside them,
// in the JSON, the text and the metrics.
TEST_F(ModbusUnitsTest, TheStatusShowsEachUnitsLineIdBesideTheMastersId) {
  const auto port = FreePort();
  const std::string site = Site(port, "modbus-tcp");
  Start(site);
  {
    TcpClient master(port);
    const std::array<std::pair<std::uint8_t, std::string>, 3> asked{
        std::pair{std::uint8_t{102}, TcpFrame(1, 102, RegistersAnswer(2, 1, 0, 1))},
        std::pair{std::uint8_t{50}, TcpFrame(2, 50, {0x83, 0x0A})},
        std::pair{std::uint8_t{1}, TcpFrame(3, 1, RegistersAnswer(1, 0, 0, 1))}};
    std::uint16_t transaction = 0;
    for (const auto& [unit, expected] : asked) {
      master.Send(TcpFrame(++transaction, unit, ReadRegisters(0, 1)));
      ASSERT_EQ(master.Receive(expected.size()), expected);
    }
  }
  const auto status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  const std::string second = SiteEntry(port, 1, "modbus-tcp");
  const nlohmann::json modbus = EntryWithLine(*status, second.substr(0, second.size() - 2))["modbus"];
  ASSERT_TRUE(modbus.is_object()) << status->dump(2);
  EXPECT_EQ(modbus["units_served"], "101-102:1");
  EXPECT_EQ(modbus["unclaimed"], 1);
  EXPECT_EQ(modbus["entry"]["received"], 1);
  ASSERT_EQ(modbus["units"].size(), 1u) << modbus.dump(2);
  EXPECT_EQ(modbus["units"][0]["unit"], 2);
  EXPECT_EQ(modbus["units"][0]["master_unit"], 102);
  EXPECT_EQ(modbus["units"][0]["responses"], 1);
  const std::string first = SiteEntry(port, 0, "modbus-tcp");
  const nlohmann::json unrenumbered = EntryWithLine(*status, first.substr(0, first.size() - 2))["modbus"];
  EXPECT_EQ(unrenumbered["units"][0]["master_unit"], 1) << unrenumbered.dump(2);

  TempDir command_dir;
  OstrelProcess text(command_dir, std::nullopt);
  const std::map<std::string, std::string> env{{"RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().string()}};
  ASSERT_EQ(text.RunToCompletion({"/status"}, env), 0) << text.Stderr();
  EXPECT_NE(text.Stdout().find("  units served: 101-102:1; requests to ids no entry of the port serves: 1\n"),
            std::string::npos)
      << text.Stdout();
  EXPECT_NE(text.Stdout().find("  unit 2 (the masters' 102): received 1,"), std::string::npos) << text.Stdout();
  OstrelProcess metrics(command_dir, std::nullopt);
  ASSERT_EQ(metrics.RunToCompletion({"/status", "/prometheus"}, env), 0) << metrics.Stderr();
  const std::string labels = "{port=\"" + std::to_string(port) + "\",target=\"" + lines_[1]->ServicePath() +
                             ",19200E81,modbus-tcp,units=101-102:1\"";
  EXPECT_NE(
      metrics.Stdout().find("ostrel_modbus_unit_responses_total" + labels + ",unit=\"2\",master_unit=\"102\"} 1\n"),
      std::string::npos)
      << metrics.Stdout();
  EXPECT_NE(metrics.Stdout().find("ostrel_modbus_unclaimed_total" + labels + "} 1\n"), std::string::npos)
      << metrics.Stdout();
  EXPECT_EQ(ostrel_->Stop(), 0);
}

}  // namespace
}  // namespace ostrel::test
