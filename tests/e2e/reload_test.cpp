// Applying a saved table to the running ostrel: after a reload it runs
// exactly what a fresh start on the new table runs, and what stays keeps its
// clients and their bytes.
#include "loopback.h"
#include "modbus/adu.h"
#include "ostrel_process.h"
#include "platform/linux/line_rate.h"
#include "service_status.h"
#include "table_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <tuple>
#include <vector>

namespace ostrel::test {
namespace {

void WriteTable(const TempDir& dir, const std::string& table) {
  std::ofstream(dir.Path() / "cnf_port.cfg", std::ios::binary) << table;
}

// A table of the case, its ports and devices named by placeholders:
// {P1}..{P3} are free ports, {B} a port another program holds, {D1} and
// {D2} pseudo-terminals.
struct RuleCase {
  const char* name;
  std::vector<std::string> before, after;
  bool client_of_p1_stays;  // a client of {P1}'s listener through the reload
  int exit_code = 0;        // of the reload: 2 when an entry fails
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ReloadRuleTest : public ::testing::TestWithParam<RuleCase> {
 protected:
  std::string Table(const std::vector<std::string>& lines) {
    std::string table;
    for (std::string line : lines) {
      for (const auto& [name, value] : names_) line = std::regex_replace(line, std::regex("\\{" + name + "\\}"), value);
      table += line + "\r\n";
    }
    return table;
  }

  PtyDevice d1_, d2_;
  const std::uint16_t p1_ = FreePort(), p2_ = FreePort(), p3_ = FreePort(), blocked_ = FreePort();
  PortBlocker blocker_{blocked_};
  std::map<std::string, std::string> names_{{"P1", std::to_string(p1_)},
                                            {"B", std::to_string(blocked_)},
                                            {"P2", std::to_string(p2_)},
                                            {"P3", std::to_string(p3_)},
                                            {"D1", d1_.SlavePath()},
                                            {"D2", d2_.SlavePath()}};
};

TEST_P(ReloadRuleTest, RunsWhatAFreshStartRunsAndKeepsWhatDidNotChange) {
  const RuleCase& c = GetParam();
  TempDir dir;
  OstrelProcess reloaded(dir, Table(c.before));
  reloaded.Start();
  ASSERT_TRUE(reloaded.WaitUntilRunning());
  TcpClient client(p1_);
  ASSERT_FALSE(WaitForStatus(reloaded, [](const nlohmann::json& s) {
                 return s["service"]["clients"] == 1;
               }).is_null());

  WriteTable(dir, Table(c.after));
  const ReloadOutcome outcome = ReloadOf(reloaded);
  EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.error << outcome.result.dump(2);
  const auto after_reload = StatusOf(reloaded);
  ASSERT_TRUE(after_reload.has_value());
  EXPECT_EQ(client.WaitForClose(c.client_of_p1_stays ? 300ms : 5s), !c.client_of_p1_stays);
  EXPECT_EQ(reloaded.Stop(), 0);

  OstrelProcess fresh(dir, std::nullopt);
  fresh.Start();
  ASSERT_TRUE(fresh.WaitForLogLine("ServiceExecute", 2));  // the first run wrote one
  const auto after_start = StatusOf(fresh);
  ASSERT_TRUE(after_start.has_value());
  EXPECT_EQ(EntryShapes(*after_reload), EntryShapes(*after_start))
      << "reloaded: " << after_reload->dump(2) << "\nstarted: " << after_start->dump(2);
  EXPECT_EQ(fresh.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReloadRuleTest,
    ::testing::Values(
        RuleCase{"LineInsertedAbove", {"{P1};0;1;{D1};", "{P2};0;0;0;"}, {"{P3};0;0;0;", "{P1};0;1;{D1};", "{P2};0;0;0;"},
                 true},
        RuleCase{"TwoPortsSwapped", {"{P1};0;1;{D1};", "{P2};0;1;{D2};"}, {"{P1};0;1;{D2};", "{P2};0;1;{D1};"}, false},
        RuleCase{"SerialTurnedIntoTcp", {"{P1};0;1;{D1};"}, {"{P1};0;2;{P2};"}, false},
        RuleCase{"DeviceMovedToAnotherEntry", {"{P1};0;1;{D1};", "{P2};0;0;0;"}, {"{P1};0;0;0;", "{P2};0;1;{D1};"},
                 false},
        RuleCase{"DuplicatePortRemoved", {"{P1};0;1;{D1};", "{P1};0;1;{D2};"}, {"{P1};0;1;{D1};"}, false},
        RuleCase{"FailedPortFixed", {"{P1};0;1;/dev/ostrel-no-such-tty;"}, {"{P1};0;1;{D1};"}, false},
        RuleCase{"NewLineSettings", {"{P1};0;1;{D1};"}, {"{P1};0;1;{D1},19200N82;"}, true},
        RuleCase{"CommentEdited", {"{P1};0;1;{D1};Щит 1"}, {"{P1};0;1;{D1};Щит 2"}, true},
        // Modbus gateway entries follow the same rule.
        RuleCase{"GatewayBesideAnEditedEntry", {"{P1};0;1;{D1},modbus-tcp;", "{P2};0;0;0;"},
                 {"{P3};0;1;{D2};", "{P1};0;1;{D1},modbus-tcp;"}, true},
        RuleCase{"GatewayJoinedOnItsLine", {"{P1};0;1;{D1},modbus-tcp;"},
                 {"{P1};0;1;{D1},modbus-tcp;", "{P2};0;1;{D1},modbus-rtu;"}, true},
        RuleCase{"GatewayModeChanged", {"{P1};0;1;{D1},modbus-tcp;"}, {"{P1};0;1;{D1},modbus-rtu;"}, false},
        RuleCase{"GatewayTimeoutChanged", {"{P1};0;1;{D1},modbus-tcp;"}, {"{P1};0;1;{D1},modbus-tcp,timeout=500;"},
                 true},
        RuleCase{"GatewayLineSettingsChanged", {"{P1};0;1;{D1},19200N81,modbus-rtu;"},
                 {"{P1};0;1;{D1},9600N82,modbus-rtu;"}, true},
        RuleCase{"GatewayMovedToAnotherDevice", {"{P1};0;1;{D1},modbus-tcp;"}, {"{P1};0;1;{D2},modbus-tcp;"}, false},
        RuleCase{"GatewayTurnedRaw", {"{P1};0;1;{D1},modbus-tcp;"}, {"{P1};0;1;{D1};"}, false},
        RuleCase{"RawTurnedGateway", {"{P1};0;1;{D1};"}, {"{P1};0;1;{D1},modbus-rtu;"}, false},
        RuleCase{"GatewaysDeviceTakenByAnEarlierRawEntry", {"{P1};0;1;{D1},modbus-tcp;"},
                 {"{P2};0;1;{D1};", "{P1};0;1;{D1},modbus-tcp;"}, false, 2},
        RuleCase{"GatewaysPortTakenByAnEarlierRawEntry", {"{P1};0;1;{D1},modbus-tcp;"},
                 {"{P1};0;1;{D2};", "{P1};0;1;{D1},modbus-tcp;"}, false, 2},
        RuleCase{"SecondGatewayDisagreesWithTheLine", {"{P1};0;1;{D1},modbus-tcp;", "{P2};0;1;{D1},modbus-rtu;"},
                 {"{P1};0;1;{D1},modbus-tcp;", "{P2};0;1;{D1},modbus-rtu,timeout=500;"}, true, 2},
        RuleCase{"GatewayTakesTheDeviceOfALaterRawEntry", {"{P1};0;1;{D2};", "{P2};0;1;{D1};"},
                 {"{P1};0;1;{D1},modbus-tcp;", "{P2};0;1;{D1};"}, false, 2},
        // The line stays, now held by the entry that moved up: the one that
        // disagrees with it names that entry, as at a start.
        RuleCase{"GatewayLineKeptByAnEntryThatMovedUp", {"{P2};0;0;0;", "{P3};0;0;0;", "{P1};0;1;{D1},modbus-tcp;"},
                 {"{P1};0;1;{D1},modbus-tcp;", "{P2};0;1;{D1},modbus-rtu,timeout=500;"}, true, 2},
        // The gateway would take the device first, but cannot listen.
        RuleCase{"GatewayThatCannotListenLeavesItsDeviceToALaterRawEntry", {"{P1};0;1;{D1},modbus-tcp;"},
                 {"{B};0;1;{D1},modbus-tcp;", "{P1};0;1;{D1};"}, false, 2},
        // Entries that share a port by their unit ids: a change of their
        // ranges or lines keeps the port's masters, one of its kind does not.
        RuleCase{"SharedPortGainsALine", {"{P1};0;1;{D1},modbus-tcp,units=1-10;"},
                 {"{P1};0;1;{D1},modbus-tcp,units=1-10;", "{P1};0;1;{D2},modbus-tcp,units=101-110:1;"}, true},
        RuleCase{"SharedPortLosesALine",
                 {"{P1};0;1;{D1},modbus-rtu,units=1-10;", "{P1};0;1;{D2},modbus-rtu,units=101-110:1;"},
                 {"{P1};0;1;{D2},modbus-rtu,units=101-110:1;"}, true},
        RuleCase{"SharedPortRangesMoved",
                 {"{P1};0;1;{D1},modbus-tcp,units=1-10;", "{P1};0;1;{D2},modbus-tcp,units=101-110:1;"},
                 {"{P1};0;1;{D2},modbus-tcp,units=1-10;", "{P1};0;1;{D1},modbus-tcp,units=11-20:1;"}, true},
        RuleCase{"SharedPortGetsAnOverlappingEntry", {"{P1};0;1;{D1},modbus-tcp,units=1-10;"},
                 {"{P1};0;1;{D1},modbus-tcp,units=1-10;", "{P1};0;1;{D2},modbus-tcp,units=5-15;"}, true, 2},
        RuleCase{"SharedPortsFirstLineMissing",
                 {"{P1};0;1;{D1},modbus-tcp,units=1-10;", "{P1};0;1;{D2},modbus-tcp,units=101-110:1;"},
                 {"{P1};0;1;/dev/ostrel-no-such-tty,modbus-tcp,units=1-10;", "{P1};0;1;{D2},modbus-tcp,units=101-110:1;"},
                 true, 2},
        RuleCase{"GatewayTakesUnits", {"{P1};0;1;{D1},modbus-tcp;"}, {"{P1};0;1;{D1},modbus-tcp,units=1-10;"}, false},
        RuleCase{"SharedPortTurnsRtu", {"{P1};0;1;{D1},modbus-tcp,units=1-10;"},
                 {"{P1};0;1;{D1},modbus-rtu,units=1-10;"}, false}));

class ReloadTest : public ::testing::Test {
 protected:
  TempDir dir_, command_dir_;
};

// Clients of an unchanged entry stream both ways through reloads and get
// every byte exactly once, in order.
TEST_F(ReloadTest, ClientsOfAnUnchangedEntryLoseNoByteAndGetNoneTwice) {
  PtyDevice device;
  const std::uint16_t port = FreePort(), removed = FreePort(), added = FreePort();
  const std::string kept_line = std::to_string(port) + ";0;1;" + device.SlavePath() + ";";
  OstrelProcess ostrel(dir_, kept_line + "\r\n" + std::to_string(removed) + ";0;0;0;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  TcpClient client(port);
  TcpClient leaving(removed);
  ASSERT_FALSE(WaitForStatus(ostrel, [](const nlohmann::json& s) { return s["service"]["clients"] == 2; }).is_null());

  std::string to_device, to_client;
  std::string got_device, got_client;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 20; ++i) {
      const std::string up = "u" + std::to_string(round) + "." + std::to_string(i) + ";";
      const std::string down = "d" + std::to_string(round) + "." + std::to_string(i) + ";";
      client.Send(up);
      device.Send(down);
      to_device += up;
      to_client += down;
    }
    if (round == 2) {
      WriteTable(dir_, kept_line + "\r\n" + std::to_string(added) + ";0;0;0;\r\n");
      const ReloadOutcome outcome = ReloadOf(ostrel);
      EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
      EXPECT_EQ(outcome.result["opened"].size(), 1u) << outcome.result.dump(2);
      EXPECT_EQ(outcome.result["closed"].size(), 1u) << outcome.result.dump(2);
      EXPECT_EQ(outcome.result["kept"].size(), 2u) << outcome.result.dump(2);
    }
    if (round == 4) ostrel.Signal(SIGHUP);  // the same reload, by signal
  }
  got_device = device.Receive(to_device.size(), 10s);
  got_client = client.Receive(to_client.size(), 10s);
  EXPECT_EQ(got_device, to_device);
  EXPECT_EQ(got_client, to_client);
  EXPECT_EQ(device.ReceiveFor(200ms), "");
  EXPECT_EQ(client.ReceiveFor(200ms), "");

  EXPECT_TRUE(leaving.WaitForClose());
  EXPECT_FALSE(PortAcceptsConnections(removed));
  EXPECT_TRUE(PortAcceptsConnections(added));
  EXPECT_TRUE(ostrel.WaitForLogLine("Таблица перечитана: открыто 0, закрыто 0, изменено 0, без изменений 3"))
      << ostrel.ActivityLog();
  EXPECT_EQ(ostrel.Stop(), 0);
}

TEST_F(ReloadTest, ATableThatCannotBeReadChangesNothingAndSaysWhy) {
  const std::uint16_t port = FreePort();
  OstrelProcess ostrel(dir_, std::to_string(port) + ";0;0;0;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  TcpClient client(port);
  std::filesystem::remove(dir_.Path() / "cnf_port.cfg");
  std::filesystem::create_directory(dir_.Path() / "cnf_port.cfg");  // exists, cannot be read
  const ReloadOutcome outcome = ReloadOf(ostrel);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.error.find("nothing changed"), std::string::npos) << outcome.error;
  EXPECT_NE(outcome.error.find("cnf_port.cfg"), std::string::npos) << outcome.error;
  EXPECT_EQ(ostrel.CountLogLines("Таблица не перечитана, ничего не изменено: "), 1) << ostrel.ActivityLog();
  EXPECT_TRUE(PortAcceptsConnections(port));
  EXPECT_FALSE(client.WaitForClose(200ms));

  std::filesystem::remove(dir_.Path() / "cnf_port.cfg");  // no table at all: the same
  EXPECT_EQ(ReloadOf(ostrel).exit_code, 1);
  EXPECT_TRUE(PortAcceptsConnections(port));
  EXPECT_EQ(ostrel.Stop(), 0);
}

TEST_F(ReloadTest, EndpointsThatFailAreListedAndTheExitCodeSaysSo) {
  const std::uint16_t port = FreePort(), taken = FreePort();
  PortBlocker blocker(taken);
  OstrelProcess ostrel(dir_, std::to_string(port) + ";0;0;0;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  WriteTable(dir_, std::to_string(port) + ";0;0;0;\r\n" + std::to_string(taken) + ";0;1;/dev/ostrel-no-such-tty;\r\n");
  const ReloadOutcome outcome = ReloadOf(ostrel);
  EXPECT_EQ(outcome.exit_code, 2);
  ASSERT_EQ(outcome.result["failed"].size(), 2u) << outcome.result.dump(2);
  EXPECT_EQ(outcome.result["failed"][0]["port"], taken);
  EXPECT_EQ(outcome.result["failed"][0]["entry"], 2);
  EXPECT_EQ(outcome.result["failed"][1]["device"], "/dev/ostrel-no-such-tty");
  EXPECT_EQ(outcome.result["failed"][1]["entry"], 2);
  EXPECT_FALSE(outcome.result["failed"][1]["reason"].get<std::string>().empty());

  OstrelProcess command(command_dir_, std::nullopt);
  EXPECT_EQ(command.RunToCompletion({"/reload"}, {{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}}), 2);
  EXPECT_NE(command.Stdout().find("failed entry 2, listener on port " + std::to_string(taken)), std::string::npos)
      << command.Stdout();
  EXPECT_NE(command.Stdout().find("failed entry 2, serial port /dev/ostrel-no-such-tty: "), std::string::npos)
      << command.Stdout();
  EXPECT_EQ(ostrel.Stop(), 0);
  EXPECT_EQ(command.RunToCompletion({"/reload"}, {{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}}), 3);
}

// What may lie where the table should be, each refused at once: the old
// table runs on, the reason is logged, and the channel stays free for the
// next request.
struct InTheWayCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  const char* reason;
};
void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.name; }

class TableInTheWayTest : public ::testing::TestWithParam<InTheWayCase> {};

TEST_P(TableInTheWayTest, IsRefusedAndTheChannelStaysFree) {
  TempDir dir;
  const std::uint16_t port = FreePort();
  OstrelProcess ostrel(dir, std::to_string(port) + ";0;0;0;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  // Had a read run without bound, it would stop at this much, not at the
  // machine's memory. Address sanitizing reserves more than this up front.
#ifndef __SANITIZE_ADDRESS__
  const rlimit memory{1u << 30, 1u << 30};
  ASSERT_EQ(::prlimit(ostrel.Pid(), RLIMIT_AS, &memory, nullptr), 0);
#endif
  TcpClient client(port);
  std::filesystem::remove(dir / "cnf_port.cfg");
  GetParam().make(dir / "cnf_port.cfg");
  // More than the channel serves at once: each one is answered and gone.
  for (int i = 0; i < 6; ++i) {
    const ReloadOutcome outcome = ReloadOf(ostrel);
    EXPECT_EQ(outcome.exit_code, 1) << i << ": " << outcome.error;
    EXPECT_NE(outcome.error.find(GetParam().reason), std::string::npos) << outcome.error;
  }
  // Repeats of one line are kept to a few a second.
  EXPECT_GE(ostrel.CountLogLines(std::string("Таблица не перечитана, ничего не изменено: ") + GetParam().reason), 1)
      << ostrel.ActivityLog();
  EXPECT_TRUE(StatusOf(ostrel).has_value());
  EXPECT_TRUE(PortAcceptsConnections(port));
  EXPECT_FALSE(client.WaitForClose(100ms));
  EXPECT_EQ(ostrel.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableInTheWayTest,
    ::testing::Values(
        InTheWayCase{"Fifo", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
        InTheWayCase{"LinkToAnEndlessDevice", [](const auto& f) { std::filesystem::create_symlink("/dev/zero", f); },
                     "not a regular file"},
        InTheWayCase{"OverTheLimit",
                     [](const auto& f) {
                       // Lines of a real table, one more than the limit allows.
                       std::string table;
                       while (table.size() <= kMaxTableBytes) table += "4001;0;0;0;a comment of some length;\r\n";
                       WriteFile(f, table);
                     },
                     "larger than 16 MiB"}),
    [](const auto& info) { return info.param.name; });

// A serial entry that failed is named by its entry, with its settings as
// the table has them.
TEST_F(ReloadTest, AFailedSerialPortIsItsEntryAndItsSettings) {
  const std::uint16_t port = FreePort(), other = FreePort();
  OstrelProcess ostrel(dir_, std::to_string(port) + ";0;0;0;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  WriteTable(dir_, std::to_string(port) + ";0;0;0;\r\n" + std::to_string(other) +
                       ";0;1;/dev/ostrel-no-such-tty,19200E81,rs485;\r\n");
  const ReloadOutcome outcome = ReloadOf(ostrel);
  EXPECT_EQ(outcome.exit_code, 2) << outcome.error;
  ASSERT_EQ(outcome.result["failed"].size(), 1u) << outcome.result.dump(2);
  EXPECT_EQ(outcome.result["failed"][0]["entry"], 2);
  EXPECT_EQ(outcome.result["failed"][0]["device"], "/dev/ostrel-no-such-tty");
  EXPECT_EQ(outcome.result["failed"][0]["settings"], "19200E81,rs485");
  OstrelProcess command(command_dir_, std::nullopt);
  EXPECT_EQ(command.RunToCompletion({"/reload"}, {{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}}), 2);
  EXPECT_NE(command.Stdout().find("  failed entry 2, serial port /dev/ostrel-no-such-tty at 19200E81,rs485: No such "
                                  "file or directory\n"),
            std::string::npos)
      << command.Stdout();
  EXPECT_EQ(ostrel.Stop(), 0);
}

// A table as large as any site may need still loads, at start and again.
TEST_F(ReloadTest, AHundredThousandEntriesLoad) {
  const std::uint16_t first = FreePort(), last = FreePort();
  std::string table = std::to_string(first) + ";0;0;0;first;\r\n";
  // Lines 2 to 99,999 repeat the first port: each fails alone.
  const std::string repeated = std::to_string(first) + ";0;0;0;Щит 12, насосная станция, ввод 2, "
                               "счётчики учёта электроэнергии и тепла;\r\n";
  for (int line = 2; line < 100000; ++line) table += repeated;
  table += std::to_string(last) + ";0;0;0;last;\r\n";
  ASSERT_LE(table.size(), kMaxTableBytes);
  ASSERT_GT(table.size(), kMaxTableBytes / 2);
  WriteTable(dir_, table);
  OstrelProcess ostrel(dir_, std::nullopt);
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning(60s));
  EXPECT_TRUE(PortAcceptsConnections(first));
  EXPECT_TRUE(PortAcceptsConnections(last));
  TcpClient client(last);
  const ReloadOutcome outcome = ReloadOf(ostrel);
  EXPECT_EQ(outcome.exit_code, 2) << outcome.error;
  EXPECT_EQ(outcome.result["entries"], 100000) << outcome.error;
  EXPECT_FALSE(client.WaitForClose(100ms));
  EXPECT_EQ(ostrel.Stop(), 0);
}

// What the file says is applied, even when it says nothing: the operator
// hears that the table is empty and what went with it.
TEST_F(ReloadTest, AnEmptyTableClosesEverythingAndSaysSo) {
  const std::uint16_t port = FreePort(), other = FreePort();
  OstrelProcess ostrel(dir_, std::to_string(port) + ";0;0;0;\r\n" + std::to_string(other) + ";0;0;0;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  TcpClient first(port), second(port);
  ASSERT_FALSE(WaitForStatus(ostrel, [](const nlohmann::json& s) { return s["service"]["clients"] == 2; }).is_null());
  WriteTable(dir_, "");
  OstrelProcess command(command_dir_, std::nullopt);
  EXPECT_EQ(command.RunToCompletion({"/reload"}, {{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}}), 0)
      << command.Stderr();
  EXPECT_NE(command.Stdout().find(
                "\nApplied an empty table: opened 0, closed 2, changed 0, kept 0, failed 0; clients closed: 2\n"),
            std::string::npos)
      << command.Stdout();
  EXPECT_TRUE(first.WaitForClose());
  EXPECT_TRUE(second.WaitForClose());
  EXPECT_FALSE(PortAcceptsConnections(port));
  EXPECT_EQ(ostrel.CountLogLines("Таблица перечитана, она пуста: открыто 0, закрыто 2, изменено 0, без изменений 0, "
                                 "не открыто 0, отключено клиентов 2"),
            1)
      << ostrel.ActivityLog();
  EXPECT_EQ(ostrel.Stop(), 0);
}

// The clients of a listener that leaves the table go with it, and count.
TEST_F(ReloadTest, ClientsOfAListenerThatLeavesAreCounted) {
  const std::uint16_t kept = FreePort(), leaving = FreePort();
  OstrelProcess ostrel(dir_, std::to_string(kept) + ";0;0;0;\r\n" + std::to_string(leaving) + ";0;0;0;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  TcpClient stays(kept), first(leaving), second(leaving);
  ASSERT_FALSE(WaitForStatus(ostrel, [](const nlohmann::json& s) { return s["service"]["clients"] == 3; }).is_null());
  WriteTable(dir_, std::to_string(kept) + ";0;0;0;\r\n");
  const ReloadOutcome outcome = ReloadOf(ostrel);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  EXPECT_EQ(outcome.result["clients_closed"], 2) << outcome.result.dump(2);
  EXPECT_EQ(outcome.result["entries"], 1) << outcome.result.dump(2);
  EXPECT_TRUE(first.WaitForClose());
  EXPECT_FALSE(stays.WaitForClose(100ms));
  EXPECT_EQ(ostrel.CountLogLines("Таблица перечитана: открыто 0, закрыто 1, изменено 0, без изменений 1, не открыто 0, "
                                 "отключено клиентов 2"),
            1)
      << ostrel.ActivityLog();
  EXPECT_EQ(ostrel.Stop(), 0);
}

// One change of a kept port's settings, one line: the one that says what
// came of it, once it came.
struct SettingsChangeCase {
  const char* name;
  const char* settings;  // after the port's name
  const char* said;      // the start of the line, after "СОМ-порт <name> "
};
void PrintTo(const SettingsChangeCase& c, std::ostream* os) { *os << c.name; }

class SettingsChangeLineTest : public ::testing::TestWithParam<SettingsChangeCase> {};

TEST_P(SettingsChangeLineTest, IsOneLine) {
  TempDir dir;
  PtyDevice device;
  const std::uint16_t port = FreePort();
  OstrelProcess ostrel(dir, std::to_string(port) + ";0;1;" + device.SlavePath() + ";\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  WriteTable(dir, std::to_string(port) + ";0;1;" + device.SlavePath() + GetParam().settings + ";\r\n");
  EXPECT_EQ(ReloadOf(ostrel).exit_code, 0);
  const std::string prefix = "СОМ-порт " + device.SlavePath() + " ";
  ASSERT_TRUE(ostrel.WaitForLogLine(prefix + GetParam().said)) << ostrel.ActivityLog();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ostrel.CountLogLines(prefix), 1) << ostrel.ActivityLog();
  EXPECT_EQ(ostrel.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsChangeLineTest,
    ::testing::Values(SettingsChangeCase{"Taken", ",19200N82", "переведён на настройки 19200N82"},
                      // A pseudo-terminal has no RS-485 mode.
                      SettingsChangeCase{"Refused", ",rs485", "не принял новые настройки и закрыт"}),
    [](const auto& info) { return info.param.name; });

// New settings apply to the open port: what was sent before goes out at the
// old ones, and the line then runs at the new ones.
TEST_F(ReloadTest, NewLineSettingsApplyToTheOpenPort) {
  PtyDevice device;
  const std::uint16_t port = FreePort();
  OstrelProcess ostrel(dir_, std::to_string(port) + ";0;1;" + device.SlavePath() + ",9600;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  TcpClient client(port);
  client.Send("before");
  EXPECT_EQ(device.Receive(6), "before");
  WriteTable(dir_, std::to_string(port) + ";0;1;" + device.SlavePath() + ",19200N82;\r\n");
  const ReloadOutcome outcome = ReloadOf(ostrel);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error;
  ASSERT_EQ(outcome.result["changed"].size(), 1u) << outcome.result.dump(2);
  EXPECT_EQ(outcome.result["changed"][0]["settings"], "19200N82");
  client.Send("after");
  EXPECT_EQ(device.Receive(5), "after");
  termios tio{};
  ASSERT_EQ(::tcgetattr(device.MasterFd(), &tio), 0);
  EXPECT_EQ(platform::ReadLineRate(device.MasterFd()), 19200u);
  EXPECT_EQ(tio.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  device.Send("answer");
  EXPECT_EQ(client.Receive(6), "answer");
  EXPECT_EQ(ostrel.Stop(), 0);
}

}  // namespace
}  // namespace ostrel::test

namespace ostrel::test {
namespace {

// Two meters named by links, as /dev/serial/by-id/... names are. A hub's
// power blip enumerates both adapters anew, the other way round: each link
// now leads to the node the other meter had. Each line opens its own link
// again, and a reload afterwards keeps each entry on its own meter.
class DeviceSwapTest : public ::testing::Test {
 protected:
  // Runs meter A's and meter B's entries, their Targets the links with options.
  void Start(const std::string& options) {
    std::filesystem::create_symlink(a_->SlavePath(), link_a_);
    std::filesystem::create_symlink(b_->SlavePath(), link_b_);
    const std::string table = std::to_string(port_a_) + ";0;1;" + link_a_.string() + options + ";meter A;\r\n" +
                              std::to_string(port_b_) + ";0;1;" + link_b_.string() + options + ";meter B;\r\n";
    ostrel_ = std::make_unique<OstrelProcess>(dir_, table);
    ostrel_->Start();
    ASSERT_TRUE(ostrel_->WaitUntilRunning());
  }

  // Both devices vanish, and while they are away their links lead nowhere;
  // then they come back enumerated the other way round: link A leads to
  // the node B had, link B to A's, and both lines open again. Returns the
  // devices at A's and B's old nodes, or nothing when another test took
  // the numbers meanwhile.
  std::vector<std::unique_ptr<PtyDevice>> Swap() {
    const auto point = [](const std::filesystem::path& link, const std::filesystem::path& to) {
      std::filesystem::remove(link);
      std::filesystem::create_symlink(to, link);
    };
    point(link_a_, dir_.Path() / "nowhere");
    point(link_b_, dir_.Path() / "nowhere");
    const std::string a_node = a_->SlavePath(), b_node = b_->SlavePath();
    auto back = PtyDevice::ReplaceUnderTheirPaths(std::move(a_), std::move(b_));
    if (back.empty()) return back;
    point(link_a_, b_node);
    point(link_b_, a_node);
    EXPECT_TRUE(ostrel_->WaitForLogLine("порт закрыт", 2));
    EXPECT_TRUE(ostrel_->WaitForLogLine("снова открыт", 2, 15s)) << ostrel_->ActivityLog();
    return back;
  }

  // The reload rule holds for the swap too: the service stopped after the
  // reload, a fresh start on the devices as they are now runs the same.
  void StopAndCompareWithAFreshStart() {
    const auto reloaded = StatusOf(*ostrel_);
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(ostrel_->Stop(), 0);
    OstrelProcess fresh(dir_, std::nullopt);
    fresh.Start();
    ASSERT_TRUE(fresh.WaitForLogLine("ServiceExecute", 2));  // the first run wrote one
    const auto started = StatusOf(fresh);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(EntryShapes(*reloaded), EntryShapes(*started))
        << "reloaded: " << reloaded->dump(2) << "\nstarted: " << started->dump(2);
    EXPECT_EQ(fresh.Stop(), 0);
  }

  int Reload() {
    OstrelProcess command(command_dir_, std::nullopt);
    const int code = command.RunToCompletion({"/reload"}, {{"RUNTIME_DIRECTORY", ostrel_->RuntimeFolder().string()}});
    EXPECT_EQ(code, 0) << command.Stdout() << command.Stderr();
    return code;
  }

  TempDir dir_, command_dir_;
  std::unique_ptr<PtyDevice> a_ = std::make_unique<PtyDevice>(), b_ = std::make_unique<PtyDevice>();
  const std::filesystem::path link_a_ = dir_.Path() / "by-id-meterA", link_b_ = dir_.Path() / "by-id-meterB";
  const std::uint16_t port_a_ = FreePort(), port_b_ = FreePort();
  std::unique_ptr<OstrelProcess> ostrel_;
};

TEST_F(DeviceSwapTest, EachEntryKeepsItsOwnMeterWhenTwoAdaptersComeBackUnderEachOthersNodes) {
  Start(",9600");
  TcpClient client_a(port_a_), client_b(port_b_);
  WaitUntilAccepted(port_a_);
  WaitUntilAccepted(port_b_);
  // Which meter each client's bytes reach, and the answers' way back.
  const auto each_reaches_its_own = [&](PtyDevice& meter_a, PtyDevice& meter_b, const std::string& when) {
    client_a.Send("to A " + when);
    client_b.Send("to B " + when);
    EXPECT_EQ(meter_a.Receive(5 + when.size(), 5s), "to A " + when) << when;
    EXPECT_EQ(meter_b.Receive(5 + when.size(), 5s), "to B " + when) << when;
    meter_a.Send("A says " + when);
    meter_b.Send("B says " + when);
    EXPECT_EQ(client_a.Receive(7 + when.size(), 5s), "A says " + when) << when;
    EXPECT_EQ(client_b.Receive(7 + when.size(), 5s), "B says " + when) << when;
  };
  each_reaches_its_own(*a_, *b_, "before");

  const auto back = Swap();
  if (back.empty()) GTEST_SKIP() << "another test took the device numbers meanwhile";
  // Meter A is now at B's old node, meter B at A's.
  each_reaches_its_own(*back[1], *back[0], "reopened");
  Reload();
  each_reaches_its_own(*back[1], *back[0], "reloaded");
  EXPECT_EQ(ostrel_->CountLogLines("занято"), 0) << ostrel_->ActivityLog();
  StopAndCompareWithAFreshStart();
}

// The same for two gateway lines: each master's request reaches its own
// meter, whose answer comes back to it, before and after a reload.
TEST_F(DeviceSwapTest, EachGatewayEntryKeepsItsOwnLineWhenTwoAdaptersComeBackUnderEachOthersNodes) {
  Start(",9600,modbus-rtu");
  TcpClient master_a(port_a_), master_b(port_b_);
  // A read of one register at 1 of unit 1, and a meter's answer to it with
  // the value that names the meter.
  const std::string request("\x01\x03\x00\x01\x00\x01\xD5\xCA", 8);
  const auto answer = [](char meter) {
    const std::vector<std::uint8_t> pdu{0x03, 0x02, 0x00, static_cast<std::uint8_t>(meter)};
    std::vector<std::uint8_t> frame;
    modbus::AppendRtuFrame(frame, 1, pdu);
    return std::string(frame.begin(), frame.end());
  };
  const auto each_reaches_its_own = [&](PtyDevice& meter_a, PtyDevice& meter_b, const std::string& when) {
    for (auto [master, meter, name] : {std::tuple{&master_a, &meter_a, 'A'}, std::tuple{&master_b, &meter_b, 'B'}}) {
      master->Send(request);
      EXPECT_EQ(meter->Receive(request.size(), 5s), request) << name << " " << when;
      meter->Send(answer(name));
      EXPECT_EQ(master->Receive(answer(name).size(), 5s), answer(name)) << name << " " << when;
    }
  };
  each_reaches_its_own(*a_, *b_, "before");

  const auto back = Swap();
  if (back.empty()) GTEST_SKIP() << "another test took the device numbers meanwhile";
  each_reaches_its_own(*back[1], *back[0], "reopened");
  Reload();
  each_reaches_its_own(*back[1], *back[0], "reloaded");
  StopAndCompareWithAFreshStart();
}

}  // namespace
}  // namespace ostrel::test
