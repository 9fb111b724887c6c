#include "process_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace ostrel::test {

int OpenDescriptors(pid_t pid) {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
  if (ec) return -1;
  int n = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return -1;
    ++n;
  }
  return n;
}

int WaitForDescriptors(pid_t pid, int count, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  int seen = OpenDescriptors(pid);
  while (seen != count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = OpenDescriptors(pid);
  }
  return seen;
}

std::chrono::milliseconds CpuTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The command name may hold blanks; the fields after it may not.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("no such process " + std::to_string(pid));
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  // After the name: state, then ten more fields, then utime and stime.
  for (int i = 0; i < 11; ++i) fields >> skip;
  long long utime = 0, stime = 0;
  fields >> utime >> stime;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((utime + stime) * 1000 / ticks);
}

void LimitOpenFilesToRoomFor(pid_t pid, int room) {
  std::set<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    open.insert(std::stoi(entry.path().filename().string()));
  }
  int descriptors = 0;
  for (int free = 0; free < room; ++descriptors) {
    if (open.count(descriptors) == 0) ++free;
  }
  rlimit limit{};
  if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit) != 0) throw std::system_error(errno, std::generic_category());
  limit.rlim_cur = static_cast<rlim_t>(descriptors);
  if (::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr) != 0) throw std::system_error(errno, std::generic_category());
}

InheritedOpenFileLimit::InheritedOpenFileLimit(int soft) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::system_error(errno, std::generic_category());
  soft_ = static_cast<long>(limit.rlim_cur);
  hard_ = static_cast<long>(limit.rlim_max);
  limit.rlim_cur = static_cast<rlim_t>(soft);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::system_error(errno, std::generic_category());
}

InheritedOpenFileLimit::~InheritedOpenFileLimit() {
  const rlimit limit{static_cast<rlim_t>(soft_), static_cast<rlim_t>(hard_)};
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::optional<TcpQueues> QueuesOf(std::uint16_t local_port, std::uint16_t remote_port) {
  FILE* f = std::fopen("/proc/net/tcp", "r");
  if (f == nullptr) return std::nullopt;
  char line[512];
  std::optional<TcpQueues> found;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned local = 0, remote = 0, state = 0;
    unsigned long tx = 0, rx = 0;
    if (std::sscanf(line, " %*d: %*8x:%4x %*8x:%4x %2x %8lx:%8lx", &local, &remote, &state, &tx, &rx) == 5 &&
        local == local_port && remote == remote_port) {
      found = TcpQueues{static_cast<long>(tx), static_cast<long>(rx)};
    }
  }
  std::fclose(f);
  return found;
}

std::uint16_t LocalPortOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace ostrel::test
