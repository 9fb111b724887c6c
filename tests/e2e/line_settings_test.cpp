// The real ostrel opening serial lines at the settings their Targets name,
// with pseudo-terminals for devices. A pseudo-terminal keeps only the rate,
// the stop bits and the flow control it is given (its driver forces 8 data
// bits and no parity), so those are what is read back here; data bits and
// parity are checked where the settings become the terminal's state.
#include "line_settings_cases.h"
#include "loopback.h"
#include "ostrel_process.h"
#include "platform/linux/line_rate.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::test {
namespace {

const std::string kComFailed = "Произошла ошибка при открытии \u0421\u041e\u041c-порта";

struct Line {
  std::uint32_t rate;
  tcflag_t cflag;  // CSTOPB and CRTSCTS
  tcflag_t iflag;  // IXON and IXOFF
};

Line LineOf(const PtyDevice& device) {
  termios tio{};
  EXPECT_EQ(::tcgetattr(device.MasterFd(), &tio), 0);
  return {platform::ReadLineRate(device.MasterFd()), tio.c_cflag & (CSTOPB | CRTSCTS), tio.c_iflag & (IXON | IXOFF)};
}

class LineSettingsTest : public ::testing::Test {
 protected:
  void Start(const std::string& table) {
    ostrel_ = std::make_unique<OstrelProcess>(dir_, table);
    ostrel_->Start();
    ASSERT_TRUE(ostrel_->WaitUntilRunning());
  }

  TempDir dir_;
  std::unique_ptr<OstrelProcess> ostrel_;
};

struct Form {
  std::string settings;  // what follows the port's name
  Line line;
};

TEST_F(LineSettingsTest, EachEntryRunsAtTheLineItsTargetNames) {
  const std::vector<Form> forms{
      {"", {9600, 0, 0}},  // a plain name runs as it always has
      {",19200E81", {19200, 0, 0}},
      {",9600N82", {9600, CSTOPB, 0}},
      {",19200E", {19200, 0, 0}},
      {",115200", {115200, 0, 0}},
      {",250000", {250000, 0, 0}},
      {",38400,rtscts", {38400, CRTSCTS, 0}},
      {",1200O72,xonxoff", {1200, CSTOPB, IXON | IXOFF}},
      {",57600s82,XONXOFF,RTSCTS,dtr=off", {57600, CSTOPB | CRTSCTS, IXON | IXOFF}},
  };
  std::vector<std::unique_ptr<PtyDevice>> devices;
  std::string table;
  for (const Form& form : forms) {
    devices.push_back(std::make_unique<PtyDevice>());
    table += "0;0;1;" + devices.back()->SlavePath() + form.settings + ";;\r\n";
  }
  Start(table);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const Line line = LineOf(*devices[i]);
    EXPECT_EQ(line.rate, forms[i].line.rate) << forms[i].settings;
    EXPECT_EQ(line.cflag, forms[i].line.cflag) << forms[i].settings;
    EXPECT_EQ(line.iflag, forms[i].line.iflag) << forms[i].settings;
  }
  EXPECT_EQ(ostrel_->CountLogLines(kComFailed), 0) << ostrel_->ActivityLog();
}

TEST_F(LineSettingsTest, AReopenedDeviceGetsTheSameLineAgain) {
  auto device = std::make_unique<PtyDevice>();
  const auto link = dir_ / "meter";
  std::filesystem::create_symlink(device->SlavePath(), link);
  const auto port = FreePort();
  Start(std::to_string(port) + ";0;1;" + link.string() + ",250000N82,xonxoff;;\r\n");
  EXPECT_EQ(LineOf(*device).rate, 250000u);

  device.reset();
  ASSERT_TRUE(ostrel_->WaitForLogLine("\u0421\u041e\u041c-порта " + link.string() + ", порт закрыт"));
  auto replacement = std::make_unique<PtyDevice>();
  std::filesystem::remove(link);
  std::filesystem::create_symlink(replacement->SlavePath(), link);
  ASSERT_TRUE(ostrel_->WaitForLogLine("\u0421\u041e\u041c-порт " + link.string() + " снова открыт", 1, 15s));
  const Line line = LineOf(*replacement);
  EXPECT_EQ(line.rate, 250000u);
  EXPECT_EQ(line.cflag, static_cast<tcflag_t>(CSTOPB));
  EXPECT_EQ(line.iflag, static_cast<tcflag_t>(IXON | IXOFF));
  TcpClient client(port);
  WaitUntilAccepted(port);
  client.Send("after");
  EXPECT_EQ(replacement->Receive(5), "after");
}

// A pseudo-terminal has no RS-485 mode: that entry fails with the system's
// reason, and the one beside it relays.
TEST_F(LineSettingsTest, ARefusedSettingFailsItsEntryAlone) {
  PtyDevice rs485, plain;
  const auto rs485_port = FreePort(), plain_port = FreePort();
  const std::string target = rs485.SlavePath() + ",19200E81,rs485";
  Start(std::to_string(rs485_port) + ";0;1;" + target + ";;\r\n" + std::to_string(plain_port) + ";0;1;" +
        plain.SlavePath() + ",19200E81;;\r\n");
  const auto log = ostrel_->ActivityLogMessages();
  const std::vector<std::string> expected{
      kComFailed + target,
      "Запись 1, «" + target + "»: не удалось установить режим RS-485: Inappropriate ioctl for device"};
  const auto first = std::find(log.begin(), log.end(), expected[0]);
  ASSERT_NE(first, log.end()) << ostrel_->ActivityLog();
  ASSERT_NE(first + 1, log.end());
  EXPECT_EQ(*(first + 1), expected[1]);
  EXPECT_EQ(ostrel_->CountLogLines(kComFailed), 1);

  TcpClient client(plain_port);
  WaitUntilAccepted(plain_port);
  client.Send("poll");
  EXPECT_EQ(plain.Receive(4), "poll");
  plain.Send("answer");
  EXPECT_EQ(client.Receive(6), "answer");
  // The failed entry's device never saw the port opened for it.
  TcpClient rs485_client(rs485_port);
  WaitUntilAccepted(rs485_port);
  rs485_client.Send("lost");
  EXPECT_EQ(rs485.ReceiveFor(200ms), "");
}

TEST_F(LineSettingsTest, ASecondEntryOnOneDeviceIsHeldByTheFirstWhateverItsName) {
  PtyDevice device;
  const auto link = dir_ / "same-meter";
  std::filesystem::create_symlink(device.SlavePath(), link);
  const auto first_port = FreePort(), second_port = FreePort();
  const std::string second_target = link.string() + ",9600N82";
  Start(std::to_string(first_port) + ";0;1;" + device.SlavePath() + ",19200E81;;\r\n" +
        std::to_string(second_port) + ";0;1;" + second_target + ";;\r\n");
  EXPECT_TRUE(ostrel_->WaitForLogLine(kComFailed + second_target));
  EXPECT_EQ(ostrel_->CountLogLines("Запись 2, «" + second_target + "»: устройство занято, его держит запись 1"), 1)
      << ostrel_->ActivityLog();
  // The holder keeps its own line, and relays.
  EXPECT_EQ(LineOf(device).rate, 19200u);
  EXPECT_EQ(LineOf(device).cflag, 0u);
  TcpClient client(first_port);
  WaitUntilAccepted(first_port);
  client.Send("poll");
  EXPECT_EQ(device.Receive(4), "poll");
}

// Every text the grammar refuses fails its entry with the reason; every one
// in one table, one entry each.
TEST_F(LineSettingsTest, EveryRefusedTargetIsLoggedWithWhatIsWrong) {
  std::string table;
  for (const auto& invalid : line_settings_cases::InvalidTargets()) table += "0;0;1;" + invalid.text + ";;\r\n";
  Start(table);
  const auto log = ostrel_->ActivityLogMessages();
  int k = 0;
  for (const auto& invalid : line_settings_cases::InvalidTargets()) {
    const std::string second = "Запись " + std::to_string(++k) + ", «" + invalid.text + "»: настройки линии не разобраны: ";
    const auto first = std::find(log.begin(), log.end(), kComFailed + invalid.text);
    ASSERT_NE(first, log.end()) << invalid.name;
    ASSERT_NE(first + 1, log.end()) << invalid.name;
    EXPECT_EQ((first + 1)->rfind(second, 0), 0u) << invalid.name << ": " << *(first + 1);
  }
}

}  // namespace
}  // namespace ostrel::test
