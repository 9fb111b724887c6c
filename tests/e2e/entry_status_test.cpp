// What the running service says of each entry and each client: the real
// ostrel with a real table, real clients on loopback and pseudo-terminals
// for its serial ports.
#include "loopback.h"
#include "ostrel_process.h"
#include "service_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace ostrel::test {
namespace {

bool Is(const nlohmann::json& value, const char* state) { return value.is_object() && value["state"] == state; }

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(EntryStatus, SaysOfEachEntryWhatItsEndpointsDo) {
  TempDir dir;
  PtyDevice device;
  const std::uint16_t serial_port = FreePort(), gone_port = FreePort(), taken_port = FreePort(),
                      server_port = FreePort();
  PortBlocker blocker(taken_port);
  const std::string serial_line = std::to_string(serial_port) + ";0;1;" + device.SlavePath() + ",19200E81;Счётчик";
  const std::string gone_line = std::to_string(gone_port) + ";0;1;/dev/ostrel-no-such-tty;";
  const std::string taken_line = std::to_string(taken_port) + ";0;2;" + std::to_string(server_port) + ";";
  OstrelProcess ostrel(dir, serial_line + "\r\n" + gone_line + "\r\n" + taken_line + "\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());

  TcpClient client(serial_port);
  client.Send("request");
  EXPECT_EQ(device.Receive(7), "request");
  device.Send("answer!!");
  EXPECT_EQ(client.Receive(8), "answer!!");

  const auto status = WaitForStatus(ostrel, [&](const nlohmann::json& s) {
    const auto e = EntryWithLine(s, serial_line);
    return e.is_object() && e["bytes_to_clients"] == 8 && e["clients"].size() == 1;
  });
  const auto serial = EntryWithLine(status, serial_line);
  ASSERT_TRUE(serial.is_object()) << status.dump(2);
  EXPECT_EQ(serial["entry"], 1);
  EXPECT_EQ(serial["port"], serial_port);
  EXPECT_EQ(serial["kind"], 1);
  EXPECT_EQ(serial["target"], device.SlavePath() + ",19200E81");
  EXPECT_TRUE(Is(serial["listener"], "listening")) << serial.dump(2);
  EXPECT_TRUE(Is(serial["serial"], "open")) << serial.dump(2);
  EXPECT_EQ(serial["serial"]["settings"], "19200E81");
  EXPECT_EQ(serial["bytes_from_clients"], 7);
  EXPECT_EQ(serial["bytes_to_clients"], 8);
  EXPECT_TRUE(serial["last_error"].is_null());
  ASSERT_EQ(serial["clients"].size(), 1u);
  const auto& c = serial["clients"][0];
  EXPECT_EQ(c["address"], "127.0.0.1");
  EXPECT_NE(c["port"], 0);
  EXPECT_EQ(c["bytes_from"], 7);
  EXPECT_EQ(c["bytes_to"], 8);
  EXPECT_EQ(c["queued_bytes"], 0);
  EXPECT_TRUE(c["since"].is_string());

  const auto gone = EntryWithLine(status, gone_line);
  ASSERT_TRUE(gone.is_object()) << status.dump(2);
  EXPECT_TRUE(Is(gone["listener"], "listening"));
  // A device that is not there is waited for, as a lost one.
  EXPECT_TRUE(Is(gone["serial"], "lost")) << gone.dump(2);
  EXPECT_NE(gone["serial"]["reason"].get<std::string>().find("No such file"), std::string::npos) << gone.dump(2);
  EXPECT_EQ(gone["serial_losses"], 0);
  EXPECT_TRUE(gone["last_error"].is_object());

  const auto taken = EntryWithLine(status, taken_line);
  ASSERT_TRUE(taken.is_object()) << status.dump(2);
  EXPECT_TRUE(Is(taken["listener"], "failed")) << taken.dump(2);
  EXPECT_NE(taken["listener"]["reason"].get<std::string>().find("in use"), std::string::npos) << taken.dump(2);
  EXPECT_TRUE(Is(taken["server_listener"], "listening"));
  EXPECT_EQ(taken["server_listener"]["port"], server_port);
  EXPECT_TRUE(taken["serial"].is_null());

  // The device vanishes: lost since then, retrying, and counted.
  device.Close();
  const auto lost = WaitForStatus(ostrel, [&](const nlohmann::json& s) {
    return Is(EntryWithLine(s, serial_line)["serial"], "lost");
  });
  const auto lost_entry = EntryWithLine(lost, serial_line);
  ASSERT_TRUE(Is(lost_entry["serial"], "lost")) << lost.dump(2);
  EXPECT_TRUE(lost_entry["serial"]["since"].is_string());
  EXPECT_EQ(lost_entry["serial_losses"], 1);
  EXPECT_EQ(lost_entry["serial_reopens"], 0);
  EXPECT_TRUE(lost_entry["last_error"].is_object());
  // Counters stay with the endpoint that counted them.
  EXPECT_EQ(lost_entry["bytes_to_clients"], 8);
  EXPECT_EQ(ostrel.Stop(), 0);
}

TEST(EntryStatus, TheStatusCommandWordsEachEntry) {
  TempDir dir, command_dir;
  const std::uint16_t port = FreePort(), taken_port = FreePort();
  PortBlocker blocker(taken_port);
  OstrelProcess ostrel(dir, std::to_string(port) + ";0;1;/dev/ostrel-no-such-tty,9600;\r\n" +
                                std::to_string(taken_port) + ";0;0;0;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  OstrelProcess command(command_dir, std::nullopt);
  ASSERT_EQ(command.RunToCompletion({"/status"}, {{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}}), 0)
      << command.Stderr();
  const std::string text = command.Stdout();
  for (const std::string& said : std::vector<std::string>{"Entry 1: " + std::to_string(port) + ";0;1;/dev/ostrel-no-such-tty,9600;",
                                 "  listener: listening on " + std::to_string(port),
                                 std::string("  serial port: lost since "),
                                 std::string(", retrying: No such file or directory"),
                                 "Entry 2: " + std::to_string(taken_port) + ";0;0;0;",
                                 "  listener: port " + std::to_string(taken_port) + " failed: "}) {
    EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
  }
}

// A TCP entry has clients on both its ports: the status shows each side's
// clients and bytes, in every form, as "Clients:" counts them all.
TEST(EntryStatus, BothSidesOfATcpEntryShowTheirClients) {
  TempDir dir, command_dir;
  const std::uint16_t device_port = FreePort(), server_port = FreePort();
  OstrelProcess ostrel(dir, std::to_string(device_port) + ";0;2;" + std::to_string(server_port) + ";demo;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  TcpClient device(device_port);
  TcpClient scada(server_port), second(server_port);
  // Nothing is kept for a side that has no client yet.
  ASSERT_FALSE(WaitForStatus(ostrel, [](const nlohmann::json& s) { return s["service"]["clients"] == 3; }).is_null());
  device.Send("12345");
  EXPECT_EQ(scada.Receive(5), "12345");
  EXPECT_EQ(second.Receive(5), "12345");
  scada.Send("ab");
  EXPECT_EQ(device.Receive(2), "ab");

  const auto status = WaitForStatus(ostrel, [](const nlohmann::json& s) {
    return s["service"]["clients"] == 3 && s["entries"][0]["server_bytes_to_clients"] == 10;
  });
  ASSERT_EQ(status["service"]["clients"], 3) << status.dump(2);
  const auto& entry = status["entries"][0];
  EXPECT_EQ(entry["clients"].size(), 1u) << entry.dump(2);
  EXPECT_EQ(entry["bytes_from_clients"], 5);
  EXPECT_EQ(entry["bytes_to_clients"], 2);
  ASSERT_EQ(entry["server_clients"].size(), 2u) << entry.dump(2);
  EXPECT_EQ(entry["server_clients"][0]["bytes_from"], 2);
  EXPECT_EQ(entry["server_clients"][0]["bytes_to"], 5);
  EXPECT_EQ(entry["server_clients"][1]["bytes_to"], 5);
  EXPECT_EQ(entry["server_bytes_from_clients"], 2);
  EXPECT_EQ(entry["server_bytes_to_clients"], 10);

  const std::map<std::string, std::string> env{{"RUNTIME_DIRECTORY", ostrel.RuntimeFolder().string()}};
  OstrelProcess command(command_dir, std::nullopt);
  ASSERT_EQ(command.RunToCompletion({"/status"}, env), 0) << command.Stderr();
  const std::string text = command.Stdout();
  EXPECT_NE(text.find("  bytes: 5 from clients, 2 to clients\n  server side bytes: 2 from clients, 10 to clients\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(CountOf(text, "\n  client 127.0.0.1:"), 1) << text;
  EXPECT_EQ(CountOf(text, "\n  server client 127.0.0.1:"), 2) << text;

  ASSERT_EQ(command.RunToCompletion({"/status", "/prometheus"}, env), 0) << command.Stderr();
  const std::string labels = "{port=\"" + std::to_string(device_port) + "\",target=\"" + std::to_string(server_port) + "\"}";
  for (const std::string& series : {"ostrel_entry_clients" + labels + " 1", "ostrel_entry_server_clients" + labels + " 2",
                                    "ostrel_server_from_clients_bytes_total" + labels + " 2",
                                    "ostrel_server_to_clients_bytes_total" + labels + " 10"}) {
    EXPECT_NE(command.Stdout().find("\n" + series + "\n"), std::string::npos) << series << "\n" << command.Stdout();
  }
  EXPECT_EQ(ostrel.Stop(), 0);
}

// A serial port that does not open: the first line as it always was, then
// the entry and the system's reason, which the status gives too.
struct NotOpenedCase {
  const char* name;
  bool locked;  // another program holds the device; else there is none
  const char* reason;
};
void PrintTo(const NotOpenedCase& c, std::ostream* os) { *os << c.name; }

class SerialNotOpenedTest : public ::testing::TestWithParam<NotOpenedCase> {};

TEST_P(SerialNotOpenedTest, SaysWhyOnTheLineAfter) {
  const NotOpenedCase& c = GetParam();
  TempDir dir;
  PtyDevice device;
  const std::string path = c.locked ? device.SlavePath() : std::string("/dev/ostrel-no-such-tty");
  // As another relay or a terminal program holds a device.
  const int held = ::open(device.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const std::uint16_t port = FreePort();
  const std::string target = path + ",38400E81";
  OstrelProcess ostrel(dir, std::to_string(port) + ";0;1;" + target + ";\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  const auto messages = ostrel.ActivityLogMessages();
  const auto first = std::find(messages.begin(), messages.end(), "Произошла ошибка при открытии СОМ-порта" + target);
  ASSERT_NE(first, messages.end()) << ostrel.ActivityLog();
  ASSERT_NE(first + 1, messages.end()) << ostrel.ActivityLog();
  EXPECT_EQ(first[1], "Запись 1, «" + target + "»: порт не открыт: " + c.reason);
  const auto status = StatusOf(ostrel);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ((*status)["entries"][0]["serial"]["reason"], c.reason) << status->dump(2);
  EXPECT_EQ(ostrel.Stop(), 0);
  ::close(held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialNotOpenedTest,
    ::testing::Values(NotOpenedCase{"NoSuchDevice", false, "No such file or directory"},
                      NotOpenedCase{"HeldByAnotherProgram", true,
                                    "another program has it open (Device or resource busy)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::test
