#include "platform/serial_device.h"

#include "line_rate.h"
#include "line_termios.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace ostrel::platform {

namespace {

[[noreturn]] void Throw(int err, const std::string& path) {
  throw std::system_error(err, std::generic_category(), path);
}

// Tables written on Windows name ports COM1, COM2, ...: the first is ttyS0.
// Windows takes the name in any case, and so do we.
bool ComNumber(const std::string& name, int& number) {
  if (name.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((name[i] | 0x20) != "com"[i]) return false;
  }
  number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || number > 100000) return false;
    number = number * 10 + (name[i] - '0');
  }
  return number >= 1;
}

// Opening some devices has effects of its own (a watchdog arms itself), so a
// device that the kernel files under another subsystem than tty is refused
// before it is opened. Pseudo-terminals have no sysfs entry; for them, and
// for anything else, the tty check after opening decides. Returns whether the
// device is a terminal that the kernel lists in sysfs.
// The subsystem that the kernel files a character device under; empty when
// sysfs does not list it.
std::string SysfsSubsystem(dev_t device) {
  const std::string sysfs =
      "/sys/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/subsystem";
  std::error_code ec;
  const auto subsystem = std::filesystem::read_symlink(sysfs, ec);
  return ec ? std::string() : subsystem.filename().string();
}

bool RefuseKnownNonTerminal(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Throw(errno, path);
  if (S_ISDIR(st.st_mode)) Throw(EISDIR, path);
  if (!S_ISCHR(st.st_mode)) Throw(ENOTTY, path);
  const std::string subsystem = SysfsSubsystem(st.st_rdev);
  if (!subsystem.empty() && subsystem != "tty") Throw(ENOTTY, path);
  return !subsystem.empty();
}

using Setting = LineSettingRefused::Setting;

[[noreturn]] void Refuse(Setting setting, int err) {
  throw LineSettingRefused(setting, std::error_code(err, std::generic_category()));
}

// A device without modem lines (a pseudo-terminal) cannot set them, and has
// no use for them either: only a level that the settings name must hold.
void SetControlLines(int fd, const ControlLines& lines) {
  if (lines.raise != 0 && ::ioctl(fd, TIOCMBIS, &lines.raise) != 0 && lines.named != 0) {
    Refuse(Setting::kControlLine, errno);
  }
  if (lines.drop != 0) ::ioctl(fd, TIOCMBIC, &lines.drop);
}

// The kernel's RS-485 mode lives in the port, not in the descriptor: a
// mode left on by the last user is switched off unless this entry asks
// for it. Drivers without the mode say ENOTTY, which is fine when it is
// not wanted.
void SetRs485(int fd, const LineSettings& line) {
  serial_rs485 wanted = Rs485For(line);
  if (!line.rs485) {
    serial_rs485 current{};
    if (::ioctl(fd, TIOCGRS485, &current) != 0 || !(current.flags & SER_RS485_ENABLED)) return;
  }
  if (::ioctl(fd, TIOCSRS485, &wanted) != 0) Refuse(Setting::kRs485, errno);
  if (!line.rs485) return;
  // Drivers clamp delays they cannot keep (to 100 ms, for one) in silence.
  serial_rs485 got{};
  if (::ioctl(fd, TIOCGRS485, &got) != 0) Refuse(Setting::kRs485, errno);
  if (got.delay_rts_before_send != wanted.delay_rts_before_send ||
      got.delay_rts_after_send != wanted.delay_rts_after_send) {
    throw LineSettingRefused(Setting::kRs485Delays, {},
                             std::to_string(got.delay_rts_before_send) + ":" +
                                 std::to_string(got.delay_rts_after_send));
  }
}

// frame_checked: a pseudo-terminal forces 8 data bits and no parity, which
// means nothing without a wire, so only real hardware must keep its frame.
void ConfigureLine(int fd, const LineSettings& line, bool frame_checked) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) Refuse(Setting::kFrame, errno);
  ::cfmakeraw(&tio);
  SetLineFrame(line, tio);
  // The C library reads the terminal back after setting it and calls a
  // parity bit that did not stay EINVAL, though the rest was set. A
  // pseudo-terminal never keeps one, and one already set as asked the last
  // time it was opened then fails. Where the frame is not checked, the
  // checks below judge what the terminal took.
  if (::tcsetattr(fd, TCSANOW, &tio) != 0 && (errno != EINVAL || frame_checked)) Refuse(Setting::kFrame, errno);
  termios got{};
  if (::tcgetattr(fd, &got) != 0) Refuse(Setting::kFrame, errno);
  if ((got.c_cflag & CRTSCTS) != (tio.c_cflag & CRTSCTS)) Refuse(Setting::kFlowControl, EINVAL);
  if ((got.c_iflag & (IXON | IXOFF)) != (tio.c_iflag & (IXON | IXOFF))) Refuse(Setting::kFlowControl, EINVAL);
  if (frame_checked && FrameBits(got) != FrameBits(tio)) Refuse(Setting::kFrame, EINVAL);

  std::uint32_t actual = 0;
  try {
    SetLineRate(fd, line.baud);
    actual = ReadLineRate(fd);
  } catch (const std::system_error& e) {
    Refuse(Setting::kRate, e.code().value());
  }
  if (!RateWithinTolerance(line.baud, actual)) {
    throw LineSettingRefused(Setting::kRate, {}, std::to_string(actual));
  }

  SetRs485(fd, line);
  SetControlLines(fd, ControlLinesFor(line));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::string SerialDevicePath(const std::string& name) {
  if (int n = 0; ComNumber(name, n)) return "/dev/ttyS" + std::to_string(n - 1);
  if (!name.empty() && name.front() == '/') return name;
  return "/dev/" + name;
}

namespace {

std::string DeviceNumberKey(dev_t device) {
  return "device " + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

}  // namespace

bool DeviceIsMissing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::no_such_device ||
         ec == std::errc::no_such_device_or_address;
}

std::string SerialPathKey(const std::string& name) {
  const std::string path = SerialDevicePath(name);
  std::error_code ec;
  const auto device = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : device.string();
}

std::string SerialDeviceKey(const std::string& name) {
  struct stat st {};
  if (::stat(SerialDevicePath(name).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return DeviceNumberKey(st.st_rdev);
  return SerialPathKey(name);
}

std::string OpenSerialDeviceKey(asio::serial_port& open, const std::string& open_name) {
  struct stat held {};
  if (::fstat(open.native_handle(), &held) == 0 && S_ISCHR(held.st_mode)) return DeviceNumberKey(held.st_rdev);
  return SerialPathKey(open_name);
}

void OpenSerialDevice(asio::serial_port& port, const std::string& name, const LineSettings& line) {
  const std::string path = SerialDevicePath(name);
  const bool listed_terminal = RefuseKnownNonTerminal(path);
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) Throw(errno, path);
  // Relay data must never land in an ordinary file.
  if (!::isatty(fd.get())) Throw(ENOTTY, path);
  // Another relay on the same device would steal half of its answers.
  // The lock dies with the descriptor, even when the process is killed.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) Throw(errno == EWOULDBLOCK ? EBUSY : errno, path);
  // Exclusive mode also keeps out programs that take no lock, but it lives in
  // the terminal, not in the descriptor: on a pseudo-terminal (a virtual pair,
  // a serial-over-network driver) it outlasts our close while the other end
  // stays open, and an unprivileged service could not open its own port
  // again. So it is set only on terminals of real hardware, and cleared by
  // CloseSerialDevice.
  if (listed_terminal && ::ioctl(fd.get(), TIOCEXCL) != 0) Throw(errno, path);

  try {
    ConfigureLine(fd.get(), line, listed_terminal);
  } catch (const LineSettingRefused&) {
    if (listed_terminal) ::ioctl(fd.get(), TIOCNXCL);
    throw;
  }
  ::tcflush(fd.get(), TCIOFLUSH);

  std::error_code ec;
  port.assign(fd.get(), ec);
  if (ec) Throw(ec.value(), path);
  fd.release();
}

std::size_t SerialOutputPending(asio::serial_port& port) {
  int pending = 0;
  if (::ioctl(port.native_handle(), TIOCOUTQ, &pending) != 0 || pending < 0) return 0;
  return static_cast<std::size_t>(pending);
}

void ChangeSerialLine(asio::serial_port& port, const std::string&, const LineSettings& line) {
  const int fd = port.native_handle();
  struct stat st {};
  const bool listed_terminal = ::fstat(fd, &st) == 0 && SysfsSubsystem(st.st_rdev) == "tty";
  ConfigureLine(fd, line, listed_terminal);
  ::tcflush(fd, TCIFLUSH);
}

// The device number is the device, whichever node or link leads to it.
bool SameSerialDevice(asio::serial_port& open, const std::string&, const std::string& name) {
  struct stat held {}, named {};
  if (::fstat(open.native_handle(), &held) != 0 || ::stat(SerialDevicePath(name).c_str(), &named) != 0) return false;
  return S_ISCHR(named.st_mode) && held.st_rdev == named.st_rdev;
}

void CloseSerialDevice(asio::serial_port& port) {
  if (!port.is_open()) return;
  ::ioctl(port.native_handle(), TIOCNXCL);
  std::error_code ec;
  port.close(ec);
}

}  // namespace ostrel::platform
