#include "relays.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ostrel::bench {

namespace {

using namespace std::chrono_literals;

constexpr int kFirstPort = 12000;

int EphemeralRangeStart() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768;
  in >> low;
  return low;
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(args[0] + ": " + std::strerror(rc));
  return pid;
}

void Terminate(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

std::uint16_t ReservePorts(int count) {
  static int next = kFirstPort;
  const int limit = EphemeralRangeStart();
  int first = next;
  for (int port = first; port < first + count; ++port) {
    if (first + count > limit) throw std::runtime_error("no free block of " + std::to_string(count) + " ports");
    if (!test::PortIsBindable(static_cast<std::uint16_t>(port))) first = port + 1;
  }
  next = first + count;
  return static_cast<std::uint16_t>(first);
}

std::string TcpEntryLine(std::uint16_t device_port, std::uint16_t server_port) {
  return std::to_string(device_port) + ";0;2;" + std::to_string(server_port) + ";bench;\r\n";
}

std::string SerialEntryLine(std::uint16_t device_port, const std::string& device_path) {
  return std::to_string(device_port) + ";0;1;" + device_path + ";bench;\r\n";
}

OurRelay::OurRelay(const std::string& table) : process_(dir_, table) {}

OurRelay::~OurRelay() { process_.Stop(); }

void OurRelay::Launch() { process_.Start(); }

void OurRelay::Start() {
  Launch();
  if (!process_.WaitUntilRunning(60s)) throw std::runtime_error("ostrel did not start: " + process_.Stderr());
}

SocatRelay::SocatRelay(const std::string& first, const std::string& second) : pid_(Spawn({"socat", first, second})) {}

SocatRelay::~SocatRelay() { Terminate(pid_); }

std::string SocatVersion() {
  FILE* out = ::popen("socat -V 2>/dev/null", "r");
  if (out == nullptr) return "socat";
  char line[256];
  std::string version = "socat";
  while (std::fgets(line, sizeof line, out) != nullptr) {
    const std::string text(line);
    if (const auto at = text.find("socat version "); at != std::string::npos) {
      version = "socat " + text.substr(at + 14, text.find(' ', at + 14) - at - 14);
    }
  }
  ::pclose(out);
  return version;
}

BareRelay::BareRelay(std::uint16_t first, std::uint16_t second)
    : pid_(Spawn({OSTREL_BARE_RELAY, std::to_string(first), std::to_string(second)})) {}

BareRelay::~BareRelay() { Terminate(pid_); }

DirectConnection::Listener::Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
}

DirectConnection::Listener::~Listener() { ::close(fd_); }

std::uint16_t DirectConnection::Listener::Port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

DirectConnection::DirectConnection()
    : near_(listener_.Port()), far_(::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC)) {
  if (far_ < 0) throw std::runtime_error("accept failed");
  // As the relays set their own connections.
  const int one = 1;
  ::setsockopt(far_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

DirectConnection::~DirectConnection() { ::close(far_); }

std::string SocatListen(std::uint16_t port) {
  return "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
}

TcpComparison::TcpComparison()
    : ours_port_(ReservePorts(2)),
      socat_port_(ReservePorts(2)),
      bare_port_(ReservePorts(2)),
      ours_(TcpEntryLine(ours_port_, ours_port_ + 1)),
      socat_(SocatListen(socat_port_), SocatListen(socat_port_ + 1)),
      bare_(bare_port_, bare_port_ + 1) {
  using namespace std::chrono_literals;
  ours_.Start();
  ours_device_.emplace(ours_port_);
  ours_server_.emplace(ours_port_ + 1);
  test::WaitUntilAccepted(ours_port_);
  test::WaitUntilAccepted(ours_port_ + 1);
  // socat listens on its second port only once the first has a client.
  socat_device_.emplace(socat_port_, 10s);
  socat_server_.emplace(socat_port_ + 1, 10s);
  // So does the bare relay.
  bare_device_.emplace(bare_port_, 10s);
  bare_server_.emplace(bare_port_ + 1, 10s);
}

}  // namespace ostrel::bench
