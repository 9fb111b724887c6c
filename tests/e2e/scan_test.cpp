// `ostrel /scan=DEVICE` against the real service: a libmodbus slave behind
// a wire that garbles what crosses it while the two ends' settings differ.
#include "loopback.h"
#include "modbus_bus.h"
#include "ostrel_process.h"
#include "temp_dir.h"
#include "test_ports.h"
#include "wire_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service holds one device of its own, which it must never scan.
    service_ = std::make_unique<OstrelProcess>(dir_, std::to_string(FreePort()) + ";0;1;" + held_.SlavePath() + ";;\r\n");
    service_->Start();
    ASSERT_TRUE(service_->WaitUntilRunning());
  }

  struct Outcome {
    int code;
    std::string out, err;
  };
  Outcome Scan(const std::vector<std::string>& args) {
    TempDir command_dir;
    OstrelProcess command(command_dir, std::nullopt);
    const int code =
        command.RunToCompletion(args, {{"RUNTIME_DIRECTORY", service_->RuntimeFolder().string()}});
    return {code, command.Stdout(), command.Stderr()};
  }

  TempDir dir_;
  PtyDevice held_;
  std::unique_ptr<OstrelProcess> service_;
};

// A pseudo-terminal keeps no parity bit, so the slave's frame is told by
// its stop bits: 8N2, which the search tries after three frames the wire
// garbles at the right speed.
TEST_F(ScanTest, FindsASlaveWithItsSpeedFrameAndUnitAndSaysSo) {
  WireSimulator wire(38400, 11, 1000us);
  ModbusSlave slave(wire.FarPath(), 17, 0ms, 38400, 'N', 30ms, 2);
  ASSERT_TRUE(slave.Connected());
  const Outcome scan = Scan({"/scan=" + wire.NearPath(), "/speeds=19200,38400", "/units=15-20"});
  EXPECT_EQ(scan.code, 0) << scan.err;
  EXPECT_NE(scan.out.find("\nfound unit 17 at 38400 8N2"), std::string::npos) << scan.out;
  EXPECT_NE(scan.out.find("found 1 unit on " + wire.NearPath() + "\n"), std::string::npos) << scan.out;
  EXPECT_NE(scan.out.find("trying 19200 8N1"), std::string::npos) << scan.out;
  // Only reads went to the slave, and the device is free again.
  EXPECT_EQ(slave.Register(0), 17000);
  const Outcome again = Scan({"/scan=" + wire.NearPath(), "/speeds=38400", "/units=17"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("found unit 17 at 38400 8N2"), std::string::npos) << again.out;
}

TEST_F(ScanTest, ALineWithNoSlaveFindsNothing) {
  WireSimulator wire(9600, 10, 1000us);
  const Outcome scan = Scan({"/scan=" + wire.NearPath(), "/speeds=9600", "/units=1-3"});
  EXPECT_EQ(scan.code, 0) << scan.err;
  EXPECT_NE(scan.out.find("nothing answered on " + wire.NearPath() + "\n"), std::string::npos) << scan.out;
}

TEST_F(ScanTest, AnEntrysDeviceIsNotScanned) {
  const Outcome scan = Scan({"/scan=" + held_.SlavePath(), "/units=1-2"});
  EXPECT_EQ(scan.code, 1);
  EXPECT_NE(scan.err.find("the device " + held_.SlavePath() + " is entry 1's; it is not scanned"), std::string::npos)
      << scan.err;
  EXPECT_EQ(scan.out, "");
}

TEST_F(ScanTest, ADeviceThatIsNotThereFailsWithTheReason) {
  const Outcome scan = Scan({"/scan=/dev/ostrel-no-such-device", "/units=1-2"});
  EXPECT_EQ(scan.code, 1);
  EXPECT_NE(scan.err.find("the scan of /dev/ostrel-no-such-device failed: "), std::string::npos) << scan.err;
}

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class ScanUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ScanUsageTest, IsRefusedBeforeAskingTheService) {
  TempDir dir;
  OstrelProcess command(dir, std::nullopt);
  EXPECT_EQ(command.RunToCompletion(GetParam().args), 64);
  EXPECT_NE(command.Stderr().find(GetParam().message), std::string::npos) << command.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanUsageTest,
    ::testing::Values(UsageCase{"NoDevice", {"/scan"}, "needs a value: /scan=DEVICE"},
                      UsageCase{"EmptyDevice", {"/scan="}, "needs a value: /scan=DEVICE"},
                      UsageCase{"SpeedsNotNumbers", {"/scan=/dev/x", "/speeds=fast"}, "/speeds= are not speeds"},
                      UsageCase{"UnitsBackwards", {"/scan=/dev/x", "/units=20-10"}, "not a range within 1-247"},
                      UsageCase{"UnitPastTheLast", {"/scan=/dev/x", "/units=1-248"}, "not a range within 1-247"},
                      UsageCase{"UnitsWithoutScan", {"/units=1-5"}, "goes only with /scan"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::test
