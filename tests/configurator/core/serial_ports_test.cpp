// Finding the serial devices present, on made-up device and sysfs folders.
#include "serial_ports_linux.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace ostrel::test {

using namespace configurator;
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

void MakeUart(const TempDir& sys, const std::string& name, const std::string& type) {
  fs::create_directories(sys / name);
  WriteFile(sys / name / "type", type + "\n");
}

TEST(SerialDevices, StableNamesFirstThenEachKindInNumberOrder) {
  TempDir dev;
  TempDir sys;
  fs::create_directories(dev / "serial/by-id");
  for (const char* name : {"usb-FTDI_FT232R_B-if00-port0", "usb-FTDI_FT232R_A-if00-port0"}) {
    WriteFile(dev / "serial/by-id" / name, "");
  }
  for (const char* name : {"ttyS10", "ttyS2", "ttyACM0", "ttyUSB10", "ttyUSB2", "tty0", "ttyUSB", "ttyUSBx1", "ttySx",
                           "console", "ttyprintk"}) {
    WriteFile(dev / name, "");
  }
  MakeUart(sys, "ttyS2", "4");
  MakeUart(sys, "ttyS10", "4");
  const std::string root = dev.Path().string();
  EXPECT_EQ(SerialDevicesIn(dev.Path(), sys.Path()), (Names{
                                                         root + "/serial/by-id/usb-FTDI_FT232R_A-if00-port0",
                                                         root + "/serial/by-id/usb-FTDI_FT232R_B-if00-port0",
                                                         root + "/ttyUSB2",
                                                         root + "/ttyUSB10",
                                                         root + "/ttyACM0",
                                                         root + "/ttyS2",
                                                         root + "/ttyS10",
                                                     }));
}

TEST(SerialDevices, UartSlotsWithoutHardwareAreLeftOut) {
  TempDir dev;
  TempDir sys;
  for (int n = 0; n < 32; ++n) {
    WriteFile(dev / ("ttyS" + std::to_string(n)), "");
    MakeUart(sys, "ttyS" + std::to_string(n), n == 0 || n == 4 ? "4" : "0");
  }
  WriteFile(dev / "ttyS40", "");  // no sysfs entry: offered
  WriteFile(dev / "ttyUSB0", "");  // not looked up in sysfs
  const std::string root = dev.Path().string();
  EXPECT_EQ(SerialDevicesIn(dev.Path(), sys.Path()),
            (Names{root + "/ttyUSB0", root + "/ttyS0", root + "/ttyS4", root + "/ttyS40"}));
}

TEST(SerialDevices, AFolderWithoutDevicesGivesNone) {
  TempDir dev;
  EXPECT_TRUE(SerialDevicesIn(dev.Path(), dev.Path()).empty());
  EXPECT_TRUE(SerialDevicesIn(dev / "missing", dev / "missing").empty());
}

}  // namespace
}  // namespace ostrel::test
