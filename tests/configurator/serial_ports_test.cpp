// Finding the serial devices present, on a made-up device folder.
#include "platform/serial_ports.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

TEST(SerialDevices, StableNamesFirstThenEachKindInNumberOrder) {
  TempDir dev;
  fs::create_directories(dev / "serial/by-id");
  for (const char* name : {"usb-FTDI_FT232R_B-if00-port0", "usb-FTDI_FT232R_A-if00-port0"}) {
    WriteFile(dev / "serial/by-id" / name, "");
  }
  for (const char* name : {"ttyS10", "ttyS2", "ttyACM0", "ttyUSB10", "ttyUSB2", "tty0", "ttyUSB", "ttyUSBx1", "ttySx",
                           "console", "ttyprintk"}) {
    WriteFile(dev / name, "");
  }
  const QString root = QString::fromStdString(dev.Path().string());
  EXPECT_EQ(SerialDevicesIn(dev.Path()), (QStringList{
                                             root + "/serial/by-id/usb-FTDI_FT232R_A-if00-port0",
                                             root + "/serial/by-id/usb-FTDI_FT232R_B-if00-port0",
                                             root + "/ttyUSB2",
                                             root + "/ttyUSB10",
                                             root + "/ttyACM0",
                                             root + "/ttyS2",
                                             root + "/ttyS10",
                                         }));
}

TEST(SerialDevices, AFolderWithoutDevicesGivesNone) {
  TempDir dev;
  EXPECT_TRUE(SerialDevicesIn(dev.Path()).isEmpty());
  EXPECT_TRUE(SerialDevicesIn(dev / "missing").isEmpty());
}

}  // namespace
}  // namespace ostrel::test
