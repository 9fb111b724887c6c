// ostrel_syscall_bench: the system calls a relay makes per chunk, counted
// from outside with `strace -c` while it relays round trips of 8-byte
// messages (two chunks each, one either way) and then a bulk stream in
// 64 KiB writes. ostrel's TCP entry and the bare relay side by side: the
// least a relay can make is one epoll_wait, one recv and one send per chunk.
//
//   ostrel_syscall_bench [--chunks N] [--bulk-mib M]
//
// strace slows every call down, so no time is measured here; bench/run.sh
// measures the times without it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "relays.h"
#include "round_trip.h"
#include "stream.h"
#include "temp_dir.h"

extern char** environ;

namespace {

using namespace ostrel::bench;
using namespace std::chrono_literals;

using Counts = std::map<std::string, std::uint64_t>;

bool Traced(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
  }
  return false;
}

// strace -c attached to a running process (all its threads) from
// construction until Stop, which returns the calls it counted.
class SyscallCount {
 public:
  SyscallCount(pid_t pid, const std::filesystem::path& out) : out_(out) {
    std::vector<std::string> args = {"strace", "-c", "-f", "-o", out.string(), "-p", std::to_string(pid)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&strace_, "strace", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(std::string("strace: ") + std::strerror(rc));
    for (int i = 0; i < 500 && !Traced(pid); ++i) std::this_thread::sleep_for(10ms);
    if (!Traced(pid)) throw std::runtime_error("strace did not attach (is ptrace allowed here?)");
  }
  ~SyscallCount() {
    if (strace_ > 0) Stop();
  }
  SyscallCount(const SyscallCount&) = delete;
  SyscallCount& operator=(const SyscallCount&) = delete;

  Counts Stop() {
    ::kill(strace_, SIGINT);
    ::waitpid(strace_, nullptr, 0);
    strace_ = -1;
    // The table's rows: % time, seconds, usecs/call, calls, [errors,] syscall.
    Counts counts;
    std::ifstream in(out_);
    for (std::string line; std::getline(in, line);) {
      std::istringstream row(line);
      std::vector<std::string> cells;
      for (std::string cell; row >> cell;) cells.push_back(cell);
      if (cells.size() < 5 || cells.back() == "total" || cells.back() == "syscall") continue;
      if (cells[0].find_first_not_of("0123456789.") != std::string::npos) continue;
      counts[cells.back()] = std::stoull(cells[3]);
    }
    return counts;
  }

 private:
  std::filesystem::path out_;
  pid_t strace_ = -1;
};

struct Options {
  int chunks = 10'000;
  int bulk_mib = 256;
};

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--chunks" && i + 1 < argc) {
      options.chunks = std::stoi(argv[++i]);
    } else if (arg == "--bulk-mib" && i + 1 < argc) {
      options.bulk_mib = std::stoi(argv[++i]);
    } else {
      throw std::invalid_argument("usage: ostrel_syscall_bench [--chunks N] [--bulk-mib M]");
    }
  }
  return options;
}

void PrintTable(const std::string& heading, double per, const char* unit, const Counts& ours, const Counts& bare) {
  std::cout << "\n### " << heading << "\n\n| system call | ostrel per " << unit << " | bare relay per " << unit
            << " |\n|---|--:|--:|\n";
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> rows;
  for (const auto& [name, n] : ours) rows[name].first = n;
  for (const auto& [name, n] : bare) rows[name].second = n;
  double ours_total = 0, bare_total = 0;
  for (const auto& [name, n] : rows) {
    ours_total += static_cast<double>(n.first) / per;
    bare_total += static_cast<double>(n.second) / per;
    // A call made once in a while (a status report, a timer) is no part of a chunk's path.
    if (static_cast<double>(std::max(n.first, n.second)) < per / 100) continue;
    std::cout << "| " << name << " | " << std::fixed << std::setprecision(3) << n.first / per << " | "
              << n.second / per << " |\n";
  }
  std::cout << "| all calls | " << ours_total << " | " << bare_total << " |\n";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = Parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const ostrel::test::TempDir dir;
    const TcpComparison relays;
    const auto senders = relays.Senders();
    const auto receivers = relays.Receivers();
    const int round_trips = options.chunks / 2;
    std::cout << "# System calls per chunk, strace -c\n\n"
              << options.chunks << " chunks relayed as " << round_trips << " round trips of 8 bytes, then "
              << options.bulk_mib << " MiB in 64 KiB writes, through a TCP entry of ostrel and through the bare relay.\n";
    std::map<std::size_t, Counts> round_trip_counts;
    {
      // Only while round trips go: the bulk stream is read by the bench itself.
      const Answerer answer({receivers[kOurs], receivers[kBare]});
      // Warm: the first round trips find cold caches and the queues' first growth.
      for (const std::size_t v : {kOurs, kBare}) RoundTrips(std::span(&senders[v], 1), 500);
      for (const std::size_t v : {kOurs, kBare}) {
        SyscallCount count(v == kOurs ? relays.OursPid() : relays.BarePid(), dir.Path() / "round_trips.txt");
        RoundTrips(std::span(&senders[v], 1), round_trips);
        round_trip_counts[v] = count.Stop();
      }
    }
    PrintTable("Round trips", options.chunks, "chunk", round_trip_counts[kOurs], round_trip_counts[kBare]);

    const PatternStream stream;
    std::vector<std::byte> sink(static_cast<std::size_t>(options.bulk_mib) << 20);
    std::map<std::size_t, Counts> bulk_counts;
    for (const std::size_t v : {kOurs, kBare}) {
      SyscallCount count(v == kOurs ? relays.OursPid() : relays.BarePid(), dir.Path() / "bulk.txt");
      const Transfer t = SendThrough(senders[v], receivers[v], stream, sink);
      bulk_counts[v] = count.Stop();
      if (t.received < sink.size() || Sha256(sink) != stream.Sha256(sink.size())) {
        throw std::runtime_error("the bulk stream did not arrive whole");
      }
    }
    // The writer's 64 KiB writes as the unit: what a relay reads at once varies with timing.
    PrintTable("Bulk", static_cast<double>(options.bulk_mib) * 16, "64 KiB written", bulk_counts[kOurs],
               bulk_counts[kBare]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "ostrel_syscall_bench: " << e.what() << "\n";
    return 1;
  }
}
