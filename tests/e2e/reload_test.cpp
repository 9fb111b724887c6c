// Applying a saved table to the running ostrel: after a reload it runs
// exactly what a fresh start on the new table runs, and what stays keeps its
// clients and their bytes.
#include "loopback.h"
#include "modbus/adu.h"
#include "ostrel_process.h"
#include "platform/linux/line_rate.h"
#include "service_status.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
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
                 {"{B};0;1;{D1},modbus-tcp;", "{P1};0;1;{D1};"}, false, 2}));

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
  EXPECT_EQ(outcome.result["failed"][1]["device"], "/dev/ostrel-no-such-tty");
  EXPECT_FALSE(outcome.result["failed"][1]["reason"].get<std::string>().empty());

  OstrelProcess command(command_dir_, std::nullopt);
  EXPECT_EQ(command.RunToCompletion({"/reload"}, {{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}}), 2);
  EXPECT_NE(command.Stdout().find("failed listener on port " + std::to_string(taken)), std::string::npos)
      << command.Stdout();
  EXPECT_EQ(ostrel.Stop(), 0);
  EXPECT_EQ(command.RunToCompletion({"/reload"}, {{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}}), 3);
}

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
TEST(DeviceSwap, EachEntryKeepsItsOwnMeterWhenTwoAdaptersComeBackUnderEachOthersNodes) {
  TempDir dir, command_dir;
  auto a = std::make_unique<PtyDevice>(), b = std::make_unique<PtyDevice>();
  const auto link_a = dir.Path() / "by-id-meterA", link_b = dir.Path() / "by-id-meterB";
  std::filesystem::create_symlink(a->SlavePath(), link_a);
  std::filesystem::create_symlink(b->SlavePath(), link_b);
  const std::uint16_t port_a = FreePort(), port_b = FreePort();
  const std::string table = std::to_string(port_a) + ";0;1;" + link_a.string() + ",9600;meter A;\r\n" +
                            std::to_string(port_b) + ";0;1;" + link_b.string() + ",9600;meter B;\r\n";
  OstrelProcess ostrel(dir, table);
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  TcpClient client_a(port_a), client_b(port_b);
  WaitUntilAccepted(port_a);
  WaitUntilAccepted(port_b);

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
  each_reaches_its_own(*a, *b, "before");

  // Both vanish; while they are away, the links lead nowhere.
  std::filesystem::remove(link_a);
  std::filesystem::remove(link_b);
  std::filesystem::create_symlink(dir.Path() / "nowhere", link_a);
  std::filesystem::create_symlink(dir.Path() / "nowhere", link_b);
  const std::string a_node = a->SlavePath(), b_node = b->SlavePath();
  auto back = PtyDevice::ReplaceUnderTheirPaths(std::move(a), std::move(b));
  if (back.empty()) GTEST_SKIP() << "another test took the device numbers meanwhile";
  ASSERT_TRUE(ostrel.WaitForLogLine("порт закрыт", 2));
  PtyDevice& at_a_node = *back[0];
  PtyDevice& at_b_node = *back[1];
  // Meter A comes back at B's old node, meter B at A's.
  std::filesystem::remove(link_a);
  std::filesystem::remove(link_b);
  std::filesystem::create_symlink(b_node, link_a);
  std::filesystem::create_symlink(a_node, link_b);
  ASSERT_TRUE(ostrel.WaitForLogLine("снова открыт", 2, 15s)) << ostrel.ActivityLog();
  each_reaches_its_own(at_b_node, at_a_node, "reopened");

  OstrelProcess command(command_dir, std::nullopt);
  EXPECT_EQ(command.RunToCompletion({"/reload"}, {{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}}), 0)
      << command.Stdout() << command.Stderr();
  each_reaches_its_own(at_b_node, at_a_node, "reloaded");
  EXPECT_EQ(ostrel.CountLogLines("занято"), 0) << ostrel.ActivityLog();
  EXPECT_EQ(ostrel.Stop(), 0);
}

}  // namespace
}  // namespace ostrel::test

namespace ostrel::test {
namespace {

// The same for two gateway lines: each master's request reaches its own
// meter, whose answer comes back to it, before and after a reload.
TEST(DeviceSwap, EachGatewayEntryKeepsItsOwnLineWhenTwoAdaptersComeBackUnderEachOthersNodes) {
  TempDir dir, command_dir;
  auto a = std::make_unique<PtyDevice>(), b = std::make_unique<PtyDevice>();
  const auto link_a = dir.Path() / "by-id-meterA", link_b = dir.Path() / "by-id-meterB";
  std::filesystem::create_symlink(a->SlavePath(), link_a);
  std::filesystem::create_symlink(b->SlavePath(), link_b);
  const std::uint16_t port_a = FreePort(), port_b = FreePort();
  const std::string table = std::to_string(port_a) + ";0;1;" + link_a.string() + ",9600,modbus-rtu;meter A;\r\n" +
                            std::to_string(port_b) + ";0;1;" + link_b.string() + ",9600,modbus-rtu;meter B;\r\n";
  OstrelProcess ostrel(dir, table);
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  TcpClient master_a(port_a), master_b(port_b);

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
  each_reaches_its_own(*a, *b, "before");

  std::filesystem::remove(link_a);
  std::filesystem::remove(link_b);
  std::filesystem::create_symlink(dir.Path() / "nowhere", link_a);
  std::filesystem::create_symlink(dir.Path() / "nowhere", link_b);
  const std::string a_node = a->SlavePath(), b_node = b->SlavePath();
  auto back = PtyDevice::ReplaceUnderTheirPaths(std::move(a), std::move(b));
  if (back.empty()) GTEST_SKIP() << "another test took the device numbers meanwhile";
  ASSERT_TRUE(ostrel.WaitForLogLine("порт закрыт", 2));
  std::filesystem::remove(link_a);
  std::filesystem::remove(link_b);
  std::filesystem::create_symlink(b_node, link_a);
  std::filesystem::create_symlink(a_node, link_b);
  ASSERT_TRUE(ostrel.WaitForLogLine("снова открыт", 2, 15s)) << ostrel.ActivityLog();
  each_reaches_its_own(*back[1], *back[0], "reopened");

  OstrelProcess command(command_dir, std::nullopt);
  EXPECT_EQ(command.RunToCompletion({"/reload"}, {{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}}), 0)
      << command.Stdout() << command.Stderr();
  each_reaches_its_own(*back[1], *back[0], "reloaded");
  EXPECT_EQ(ostrel.Stop(), 0);
}

}  // namespace
}  // namespace ostrel::test
