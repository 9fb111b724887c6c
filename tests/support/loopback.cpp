#include "loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <mutex>
#include <vector>

namespace ostrel::test {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int Remaining(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads from fd until n bytes, EOF, error or the deadline.
std::string ReadUntil(int fd, std::size_t n, std::chrono::steady_clock::time_point until) {
  std::string data;
  char buf[65536];
  while (data.size() < n) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, Remaining(until));
    if (ready <= 0) break;
    const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - data.size()));
    if (got <= 0) break;
    data.append(buf, static_cast<std::size_t>(got));
  }
  return data;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

PortBlocker::PortBlocker(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  // A connection of this test that lingers in TIME_WAIT must not keep the
  // port from being held; a listener still does.
  const int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = Loopback(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0) {
    throw std::runtime_error("cannot block port " + std::to_string(port));
  }
}

PortBlocker::~PortBlocker() { ::close(fd_); }

bool PortAcceptsConnections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = Loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::set<std::uint16_t> ListeningPortsOf(int pid) {
  // The process's sockets by inode, then the listening ones among them.
  std::set<unsigned long> inodes;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.starts_with("socket:[")) inodes.insert(std::stoul(target.substr(8)));
  }
  std::set<std::uint16_t> ports;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    FILE* f = std::fopen(table, "r");
    if (f == nullptr) continue;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned port = 0, state = 0;
      unsigned long inode = 0;
      if (std::sscanf(line, " %*d: %*[0-9A-Fa-f]:%4x %*[0-9A-Fa-f]:%*4x %2x %*8x:%*8x %*2x:%*8x %*8x %*u %*d %lu",
                      &port, &state, &inode) == 3 &&
          state == 0x0A && inodes.contains(inode)) {
        ports.insert(static_cast<std::uint16_t>(port));
      }
    }
    std::fclose(f);
  }
  return ports;
}

bool PortIsBindable(std::uint16_t port) {
  // As a restarted service binds: connections of the last run may linger in
  // TIME_WAIT, a listener may not.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = Loopback(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

TcpClient::TcpClient(std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Loopback(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    ::close(fd_);
    fd_ = -1;
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("cannot connect to " + std::to_string(port));
    std::this_thread::sleep_for(10ms);
  }
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpClient::~TcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

TcpClient::TcpClient(TcpClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

void TcpClient::Send(const std::string& bytes) { WriteAll(fd_, bytes); }

std::string TcpClient::Receive(std::size_t n, std::chrono::milliseconds timeout) {
  return ReadUntil(fd_, n, std::chrono::steady_clock::now() + timeout);
}

std::string TcpClient::ReceiveFor(std::chrono::milliseconds duration) {
  return ReadUntil(fd_, SIZE_MAX, std::chrono::steady_clock::now() + duration);
}

bool TcpClient::WaitForClose(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  char buf[65536];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, Remaining(until)) <= 0) return false;
    const ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got <= 0) return true;
  }
}

void TcpClient::Reset() {
  const linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd_);
  fd_ = -1;
}

void TcpClient::ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

void TcpClient::SetReceiveBuffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

PtyDevice::PtyDevice() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
  slave_path_ = ::ptsname(master_);
  // Raw from the start, without flushing, so that nothing the test sends is
  // echoed or translated before the service takes the line over.
  const int slave = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
  termios tio{};
  ::tcgetattr(slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
  ::close(slave);
}

PtyDevice::~PtyDevice() { Close(); }

void PtyDevice::Send(const std::string& bytes) { WriteAll(master_, bytes); }

std::string PtyDevice::Receive(std::size_t n, std::chrono::milliseconds timeout) {
  return ReadUntil(master_, n, std::chrono::steady_clock::now() + timeout);
}

std::string PtyDevice::ReceiveFor(std::chrono::milliseconds duration) {
  return ReadUntil(master_, SIZE_MAX, std::chrono::steady_clock::now() + duration);
}

namespace {

// Ends of closed pseudo-terminals, held until the process ends. The system
// gives a closed terminal's number to the next one opened anywhere, and a
// service still reopening the vanished device's path would take over another
// test's device. An open end keeps the number taken; the path still goes.
std::mutex pinned_mutex;
std::vector<int> pinned;

}  // namespace

void PtyDevice::Close() {
  if (master_ < 0) return;
  const int pin = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pin >= 0) {
    const std::lock_guard lock(pinned_mutex);
    pinned.push_back(pin);
  }
  ::close(master_);
  master_ = -1;
}

std::vector<std::unique_ptr<PtyDevice>> PtyDevice::ReplaceUnderTheirPaths(std::unique_ptr<PtyDevice> first,
                                                                           std::unique_ptr<PtyDevice> second) {
  const std::string first_path = first->SlavePath(), second_path = second->SlavePath();
  // Gone for good, numbers free: the system hands out the lowest free one.
  for (auto* device : {first.get(), second.get()}) {
    ::close(device->master_);
    device->master_ = -1;
  }
  std::unique_ptr<PtyDevice> at_first, at_second;
  std::vector<std::unique_ptr<PtyDevice>> passed;
  for (int i = 0; i < 256 && (!at_first || !at_second); ++i) {
    auto device = std::make_unique<PtyDevice>();
    if (device->SlavePath() == first_path) {
      at_first = std::move(device);
    } else if (device->SlavePath() == second_path) {
      at_second = std::move(device);
    } else {
      passed.push_back(std::move(device));
    }
  }
  std::vector<std::unique_ptr<PtyDevice>> found;
  if (at_first && at_second) {
    found.push_back(std::move(at_first));
    found.push_back(std::move(at_second));
  }
  return found;
}

std::string PatternBytes(std::size_t n, std::uint32_t seed) {
  std::string bytes(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

}  // namespace ostrel::test

namespace ostrel::test {

namespace {

// The accept backlog of the listening socket on port, from /proc/net/tcp.
int AcceptBacklog(std::uint16_t port) {
  FILE* f = std::fopen("/proc/net/tcp", "r");
  if (f == nullptr) return -1;
  char line[512];
  int backlog = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned local_port = 0, state = 0, tx = 0, rx = 0;
    if (std::sscanf(line, " %*d: %*8x:%4x %*8x:%*4x %2x %8x:%8x", &local_port, &state, &tx, &rx) == 4 &&
        local_port == port && state == 0x0A) {
      backlog = static_cast<int>(rx);
    }
  }
  std::fclose(f);
  return backlog;
}

}  // namespace

void WaitUntilAccepted(std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (AcceptBacklog(port) != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
  // The accept handler runs right after the system call.
  std::this_thread::sleep_for(20ms);
}

}  // namespace ostrel::test
