#include "platform/serial_device.h"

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
bool RefuseKnownNonTerminal(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Throw(errno, path);
  if (S_ISDIR(st.st_mode)) Throw(EISDIR, path);
  if (!S_ISCHR(st.st_mode)) Throw(ENOTTY, path);
  const std::string sysfs =
      "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + "/subsystem";
  std::error_code ec;
  const auto subsystem = std::filesystem::read_symlink(sysfs, ec);
  if (!ec && subsystem.filename() != "tty") Throw(ENOTTY, path);
  return !ec;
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

std::string SerialDeviceKey(const std::string& name) {
  const std::string path = SerialDevicePath(name);
  // Links such as /dev/serial/by-id/... lead to the device's own node; a
  // device not there yet is still named one way.
  std::error_code ec;
  const auto device = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : device.string();
}

void OpenSerialDevice(asio::serial_port& port, const std::string& name) {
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

  termios tio{};
  if (::tcgetattr(fd.get(), &tio) != 0) Throw(errno, path);
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  if (::tcsetattr(fd.get(), TCSANOW, &tio) != 0) Throw(errno, path);

  // Pseudo-terminals have no modem lines: their refusal is expected.
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd.get(), TIOCMBIC, &lines);
  ::tcflush(fd.get(), TCIOFLUSH);

  std::error_code ec;
  port.assign(fd.get(), ec);
  if (ec) Throw(ec.value(), path);
  fd.release();
}

void CloseSerialDevice(asio::serial_port& port) {
  if (!port.is_open()) return;
  ::ioctl(port.native_handle(), TIOCNXCL);
  std::error_code ec;
  port.close(ec);
}

}  // namespace ostrel::platform
