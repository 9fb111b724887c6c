#include "test_ports.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ostrel::test {

namespace {

std::pair<std::uint16_t, std::uint16_t> EphemeralRange() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned first = 32768, last = 60999;
  in >> first >> last;
  return {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)};
}

// Wholly free: no listener, and no connection of an earlier test still in
// TIME_WAIT, which a test's plain bind (a port it holds busy, a peer's
// listener) would trip over.
bool Bindable(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

void EnsurePrivateFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + folder.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    throw std::runtime_error(folder.string() + " is not a folder of this user's own");
  }
}

// Locks held for the life of the process: the kernel lets them go when it
// ends, however it ends. A lock leases a block of ports, so that a test that
// needs hundreds of ports still holds few descriptors (some tests lower
// their own descriptor limit).
std::mutex leases_mutex;
std::vector<int> leases;
unsigned block_next = 0, block_end = 0;  // the rest of the block leased last
pid_t block_owner = 0;  // a forked child leases blocks of its own

}  // namespace

std::pair<std::uint16_t, std::uint16_t> LeaseRange(std::uint16_t ephemeral_first, std::uint16_t ephemeral_last) {
  // Below 10000 live the well-known services of a development machine.
  const unsigned low_first = ephemeral_first > 12000 ? 10000 : 1024;
  const unsigned low_count = ephemeral_first > low_first ? ephemeral_first - low_first : 0;
  const unsigned high_count = 65535u - ephemeral_last;
  if (low_count < 100 && high_count < 100) return {1024, 65535};
  if (low_count >= high_count) return {static_cast<std::uint16_t>(low_first), static_cast<std::uint16_t>(ephemeral_first - 1)};
  return {static_cast<std::uint16_t>(ephemeral_last + 1), 65535};
}

std::filesystem::path LeaseFolder() { return "/tmp/ostrel-test-ports-" + std::to_string(::getuid()); }

std::uint16_t FreePort() {
  const std::lock_guard lock(leases_mutex);
  if (block_owner != ::getpid()) block_next = block_end = 0;
  for (; block_next < block_end; ++block_next) {
    if (Bindable(static_cast<std::uint16_t>(block_next))) return static_cast<std::uint16_t>(block_next++);
  }
  const auto [eph_first, eph_last] = EphemeralRange();
  const auto [first, last] = LeaseRange(eph_first, eph_last);
  const auto folder = LeaseFolder();
  EnsurePrivateFolder(folder);
  const unsigned blocks = (static_cast<unsigned>(last) - first + 1 + kLeaseBlock - 1) / kLeaseBlock;
  // Tests starting at once begin at different places and so rarely meet.
  std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const unsigned start = random() % blocks;
  for (unsigned i = 0; i < blocks; ++i) {
    const unsigned block = (start + i) % blocks;
    const auto path = folder / ("block-" + std::to_string(first + block * kLeaseBlock) + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) continue;
    // A second lock from this same process fails too: a block is leased once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    leases.push_back(fd);
    block_owner = ::getpid();
    block_next = first + block * kLeaseBlock;
    block_end = std::min<unsigned>(block_next + kLeaseBlock, static_cast<unsigned>(last) + 1);
    for (; block_next < block_end; ++block_next) {
      if (Bindable(static_cast<std::uint16_t>(block_next))) return static_cast<std::uint16_t>(block_next++);
    }
  }
  throw std::runtime_error("no test port is free in " + std::to_string(first) + "-" + std::to_string(last));
}

}  // namespace ostrel::test
