/*
 * Checks how a port name becomes a device path and a comparison key, and what opening the device
 * does to its terminal state. Most opens run against a pseudo-terminal: the test keeps the master
 * end, gives the path of the other end to OpenSerialDevice and reads the rate and flags back
 * through either descriptor. Other tests make the open fail, by a refused setting, a second opener
 * or a path that is no serial terminal, and check the error or that the port object stays closed.
 * The io_context is never run, since opening, changing and closing take effect before they return.
 */
#include "platform/serial_device.h"

#include "platform/linux/line_rate.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <filesystem>
#include <ostream>
#include <fstream>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel::platform {
namespace {

struct NameCase {
  const char* label;
  const char* name;
  const char* path;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class SerialDevicePathTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SerialDevicePathTest, MapsTableNamesToDevices) {
  EXPECT_EQ(SerialDevicePath(GetParam().name), GetParam().path);
}

// COMn in any letter case becomes ttyS(n - 1), so COM12 gives /dev/ttyS11. COM0 has no such
// counterpart and, like COM without a number or with a trailing blank, is taken as a plain name
// and put under /dev/ with its case kept. A name that is already a path stays as it is.
INSTANTIATE_TEST_SUITE_P(Cases, SerialDevicePathTest,
                         ::testing::Values(NameCase{"Com1", "COM1", "/dev/ttyS0"}, NameCase{"Com3", "COM3", "/dev/ttyS2"},
                                           NameCase{"Com12", "COM12", "/dev/ttyS11"},
                                           NameCase{"Com38", "COM38", "/dev/ttyS37"},
                                           NameCase{"Com0", "COM0", "/dev/COM0"},
                                           NameCase{"ComWithoutNumber", "COM", "/dev/COM"},
                                           NameCase{"Com3TrailingBlank", "COM3 ", "/dev/COM3 "},
                                           NameCase{"LowerCom3", "com3", "/dev/ttyS2"},
                                           NameCase{"MixedCaseCom3", "Com3", "/dev/ttyS2"},
                                           NameCase{"MixedCaseCom12", "cOM12", "/dev/ttyS11"},
                                           NameCase{"LowerComWithoutNumber", "com", "/dev/com"},
                                           NameCase{"Con3", "con3", "/dev/con3"},
                                           NameCase{"TtyUsb0", "ttyUSB0", "/dev/ttyUSB0"},
                                           NameCase{"ByIdPath", "/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x"},
                                           NameCase{"PtsPath", "/dev/pts/4", "/dev/pts/4"}));

// Whatever names one device comes to one key.
struct KeyCase {
  const char* label;
  const char* name;
  const char* same_device;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.label; }

class SerialDeviceKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SerialDeviceKeyTest, NamesOfOneDeviceShareTheKey) {
  // The two keys are compared with each other and not with a literal, so the form of a key may
  // change as long as names of one device still agree.
  EXPECT_EQ(SerialDeviceKey(GetParam().name), SerialDeviceKey(GetParam().same_device));
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialDeviceKeyTest,
                         ::testing::Values(KeyCase{"AnyCase", "COM3", "com3"},
                                           KeyCase{"ComNameAndPath", "COM3", "/dev/ttyS2"},
                                           KeyCase{"BareDeviceName", "ttyS2", "/dev/ttyS2"},
                                           KeyCase{"RoundaboutPath", "/dev/../dev/ttyS2", "COM3"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SerialDeviceKey, OtherDevicesKeepTheirOwnKeys) {
  EXPECT_NE(SerialDeviceKey("COM3"), SerialDeviceKey("COM4"));
  // The trailing blank counts: "COM3 " maps to /dev/COM3 with the blank, not to /dev/ttyS2, so it
  // must not share the key of COM3.
  EXPECT_NE(SerialDeviceKey("COM3"), SerialDeviceKey("COM3 "));
  EXPECT_NE(SerialDeviceKey("ttyUSB0"), SerialDeviceKey("ttyUSB1"));
}

// Owns the master end of a pseudo-terminal pair. Closing the master hangs up the other end, so the
// tests declare this object before the port that opens Path().
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // O_NOCTTY keeps the pair from becoming the controlling terminal of the test process. The
    // other end cannot be opened until unlockpt has run.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    // ptsname returns a static buffer that a later call may overwrite, so the path is copied into
    // a string.
    path_ = ::ptsname(master_);
  }
  ~PseudoTerminal() { ::close(master_); }
  const std::string& Path() const { return path_; }
  // The terminal ioctls on the master reach the other end's state.
  int Master() const { return master_; }

 private:
  int master_;
  std::string path_;
};

TEST(OpenSerialDevice, OpensATerminalRawAt9600) {
  PseudoTerminal pty;
  asio::io_context io;
  // The port is declared after its io_context and so destroyed before it, as asio requires.
  asio::serial_port port(io);
  OpenSerialDevice(port, pty.Path());
  ASSERT_TRUE(port.is_open());
  termios tio{};
  ASSERT_EQ(::tcgetattr(port.native_handle(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // Line editing, echo, signal characters, the CR translation and output processing checked here
  // would each alter or swallow bytes of a binary protocol.
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

struct LineCase {
  std::string name;
  // Appended directly to the path, so anything but an empty string starts with a comma.
  // ",19200E81" reads as 19200 baud, even parity, 8 data bits and 1 stop bit.
  std::string settings;  // as a Target carries them after the name
  std::uint32_t rate;
  tcflag_t cflag;  // CSTOPB and CRTSCTS: a pseudo-terminal keeps only these
  tcflag_t iflag;  // IXON and IXOFF
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class SerialLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialLineTest, TheDeviceRunsAtTheSettingsOfItsTarget) {
  PseudoTerminal pty;
  const SerialTargetParse parsed = ParseSerialTarget(pty.Path() + GetParam().settings);
  ASSERT_TRUE(parsed.ok());
  asio::io_context io;
  asio::serial_port port(io);
  OpenSerialDevice(port, parsed.target.port, parsed.target.line);
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty.Master(), &tio), 0);
  // The rate is read as a number because one such as 250000 has no B constant that cfgetospeed
  // could return.
  EXPECT_EQ(ReadLineRate(pty.Master()), GetParam().rate);
  EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), GetParam().cflag);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY), GetParam().iflag);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

// A service that starts again, or a reload that sets a port anew, finds the
// terminal as it was left: the settings must take a second time too.
TEST_P(SerialLineTest, TheDeviceOpensAgainAtTheSameSettings) {
  PseudoTerminal pty;
  const SerialTargetParse parsed = ParseSerialTarget(pty.Path() + GetParam().settings);
  ASSERT_TRUE(parsed.ok());
  asio::io_context io;
  // The master stays open across both passes, so the second open meets the terminal state the
  // first one left. Each pass uses a new port object, which rules out help from anything the old
  // one remembered.
  for (int open = 1; open <= 2; ++open) {
    asio::serial_port port(io);
    ASSERT_NO_THROW(OpenSerialDevice(port, parsed.target.port, parsed.target.line)) << "open " << open;
    // Setting the same line again on an open port must be accepted as well, although nothing
    // changes.
    ASSERT_NO_THROW(ChangeSerialLine(port, parsed.target.port, parsed.target.line)) << "open " << open;
    CloseSerialDevice(port);
  }
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty.Master(), &tio), 0);
  EXPECT_EQ(ReadLineRate(pty.Master()), GetParam().rate);
  EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), GetParam().cflag);
}

// ",19200E81" expects no flags because the parity is lost on a pseudo-terminal. In the same way,
// of "O72" only the two stop bits remain to be seen, as CSTOPB.
INSTANTIATE_TEST_SUITE_P(Cases, SerialLineTest,
                         ::testing::Values(LineCase{"PlainName", "", 9600, 0, 0},
                                           LineCase{"ModbusDefault", ",19200E81", 19200, 0, 0},
                                           LineCase{"NoParityTwoStop", ",9600N82", 9600, CSTOPB, 0},
                                           LineCase{"OffTheClassicList", ",250000", 250000, 0, 0},
                                           LineCase{"HardwareFlow", ",38400,rtscts", 38400, CRTSCTS, 0},
                                           LineCase{"SoftwareFlow", ",115200O72,xonxoff", 115200, CSTOPB,
                                                    IXON | IXOFF},
                                           LineCase{"Slow", ",1200", 1200, 0, 0}),
                         [](const auto& info) { return info.param.name; });

// A setting the driver refuses fails the open and frees the device for the
// next try; a pseudo-terminal has no RS-485 mode and no control lines.
TEST(OpenSerialDevice, ARefusedSettingLeavesTheDeviceClosed) {
  struct Refusal {
    LineSettings line;
    LineSettingRefused::Setting setting;
  };
  for (const Refusal& c : {Refusal{{.rs485 = true}, LineSettingRefused::Setting::kRs485},
                           Refusal{{.dtr = true}, LineSettingRefused::Setting::kControlLine}}) {
    PseudoTerminal pty;
    asio::io_context io;
    asio::serial_port port(io);
    try {
      OpenSerialDevice(port, pty.Path(), c.line);
      ADD_FAILURE() << "opened";
    } catch (const LineSettingRefused& e) {
      EXPECT_EQ(e.setting(), c.setting);
      // This condition is ENOTTY, the error an ioctl gives when the device does not support the
      // request.
      EXPECT_EQ(e.reason(), std::errc::inappropriate_io_control_operation);
    }
    EXPECT_FALSE(port.is_open());
    // Opening again through the same port object, with default settings, works only if the failed
    // attempt gave up both its descriptor and its hold on the device.
    OpenSerialDevice(port, pty.Path());
    EXPECT_TRUE(port.is_open());
  }
}

TEST(OpenSerialDevice, SecondOpenerIsRefused) {
  PseudoTerminal pty;
  asio::io_context io;
  // Both openers are in one process, so a lock owned by the process, such as a classic fcntl
  // record lock, would not keep the second one out.
  asio::serial_port first(io), second(io);
  OpenSerialDevice(first, pty.Path());
  try {
    OpenSerialDevice(second, pty.Path());
    FAIL() << "opened twice";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::device_or_resource_busy);
  }
  EXPECT_FALSE(second.is_open());
}

// Exclusive mode would outlive the service's close while the pair's other end
// stays open; the lock alone keeps a second relay out.
TEST(OpenSerialDevice, PseudoTerminalIsLockedButNotMadeExclusive) {
  PseudoTerminal pty;
  asio::io_context io;
  asio::serial_port port(io);
  OpenSerialDevice(port, pty.Path());
  // Starts at -1 so that the 0 expected below must have been written by the ioctl.
  int exclusive = -1;
  ASSERT_EQ(::ioctl(port.native_handle(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  CloseSerialDevice(port);
  EXPECT_FALSE(port.is_open());
}

TEST(OpenSerialDevice, RefusesWhatIsNotATerminal) {
  const auto file = std::filesystem::temp_directory_path() / ("ostrel_not_tty_" + std::to_string(::getpid()));
  // The file gets content so that the end of the test can show that the refused open neither
  // truncated nor wrote to it.
  std::ofstream(file) << "data";
  asio::io_context io;
  asio::serial_port port(io);
  // Three ways to fail: a regular file, a character device that is no terminal, and a path that
  // does not exist.
  for (const std::string& name : {file.string(), std::string("/dev/null"), std::string("/dev/ostrel-absent")}) {
    EXPECT_THROW(OpenSerialDevice(port, name), std::system_error) << name;
    EXPECT_FALSE(port.is_open()) << name;
  }
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "data");
  std::filesystem::remove(file);
}

// Whether opening path, as OpenSerialDevice tries it, opened the file at all.
bool OpenedWhileTrying(const std::string& path) {
  // The watch has to exist before the open is tried, or the event would be missed. IN_NONBLOCK
  // makes the read below return -1 when nothing is queued instead of waiting for ever, so a
  // positive count means the file was opened.
  const int watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(watch_fd, path.c_str(), IN_OPEN);
  asio::io_context io;
  asio::serial_port port(io);
  EXPECT_THROW(OpenSerialDevice(port, path), std::system_error) << path;
  char events[4096];
  const bool opened = ::read(watch_fd, events, sizeof events) > 0;
  ::close(watch_fd);
  return opened;
}

// Opening a node can itself have an effect: a watchdog starts to count, and a FIFO may block its
// opener. The refusal must therefore come from looking at the path, before any open.
TEST(OpenSerialDevice, DevicesOfOtherSubsystemsAreNotEvenOpened) {
  const auto dir = std::filesystem::temp_directory_path() / ("ostrel_nodes_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(OpenedWhileTrying(fifo));
  // A node of the memory devices, as a watchdog or a disk would be.
  const std::string null_node = (dir / "null").string();
  // Creating a device node needs a privilege. Without it mknod fails and this half of the check is
  // left out, while the FIFO half still runs.
  if (::mknod(null_node.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    EXPECT_FALSE(OpenedWhileTrying(null_node));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::platform
