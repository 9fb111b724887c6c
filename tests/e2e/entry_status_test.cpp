// What the running service says of each entry and each client: the real
// ostrel with a real table, real clients on loopback and pseudo-terminals
// for its serial ports.
#include "loopback.h"
#include "ostrel_process.h"
#include "service_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::test {
namespace {

bool Is(const nlohmann::json& value, const char* state) { return value.is_object() && value["state"] == state; }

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

}  // namespace
}  // namespace ostrel::test
