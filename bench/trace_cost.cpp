// What a trace costs the relay: round trips and bulk through three TCP
// entries of three ostrel processes, one traced by nobody, one by a trace
// client that reads everything, one by a trace client that never reads,
// measured in interleaved rounds; and each process's memory at the end.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "relays.h"
#include "round_trip.h"
#include "scenarios.h"
#include "stream.h"

namespace ostrel::bench {

namespace {

// A trace of every entry of the ostrel whose control socket is path: the
// request sent, then read and thrown away on a thread of its own, or never.
class TraceClient {
 public:
  // The request goes out on a blocking socket before the constructor returns. When reads is false
  // no thread starts and the socket stays open unread, so what the relay sends piles up.
  TraceClient(const std::filesystem::path& path, bool reads) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("cannot reach " + path.string());
    }
    const std::string request = "{\"version\":1,\"request\":\"trace\"}\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      throw std::runtime_error("cannot ask for a trace");
    }
    if (reads) {
      reader_ = std::thread([this] {
        std::vector<char> buffer(1 << 16);
        // The 100 ms limit on poll bounds how long a silent trace can keep the thread from seeing
        // stop_. A recv of 0 or less, the relay closing or an error, ends it sooner.
        while (!stop_) {
          pollfd p{fd_, POLLIN, 0};
          if (::poll(&p, 1, 100) > 0 && ::recv(fd_, buffer.data(), buffer.size(), 0) <= 0) break;
        }
      });
    }
  }
  // The thread uses fd_ until it is joined, so the descriptor is closed only after that.
  ~TraceClient() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
  }
  TraceClient(const TraceClient&) = delete;
  TraceClient& operator=(const TraceClient&) = delete;

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// One relay process with a TCP entry on port and port + 1. The clients are optional so that they
// can be made after Start; plain members would be built before the constructor's body runs.
struct TracedEntry {
  explicit TracedEntry(std::uint16_t port) : relay(TcpEntryLine(port, port + 1)) {
    relay.Start();
    device.emplace(port);
    server.emplace(port + 1);
    test::WaitUntilAccepted(port);
    test::WaitUntilAccepted(port + 1);
  }
  OurRelay relay;
  std::optional<test::TcpClient> device, server;
};

// Indexed like entries, so the order must match which entries get a trace client in
// MeasureTraceCost.
constexpr std::array<const char*, 3> kWho = {"no trace client", "a trace client that reads",
                                             "a trace client that never reads"};

}  // namespace

void MeasureTraceCost(const Sizes& sizes, Report& report) {
  // Two ports for each entry: if first is 40000, the entries begin at 40000, 40002 and 40004.
  const std::uint16_t first = ReservePorts(6);
  std::array<std::unique_ptr<TracedEntry>, 3> entries;
  for (int i = 0; i < 3; ++i) entries[i] = std::make_unique<TracedEntry>(static_cast<std::uint16_t>(first + 2 * i));
  // Declared after entries, the trace clients are destroyed before the relays they are connected
  // to, and they last through both measurements.
  const TraceClient reading(entries[1]->relay.ControlSocket(), true);
  const TraceClient stuck(entries[2]->relay.ControlSocket(), false);

  {
    // The block ends the answerers before the bulk part, which receives on the same server sockets
    // itself.
    std::array<Samples, 3> trips;
    std::vector<std::unique_ptr<Answerer>> answerers;
    for (const auto& e : entries) answerers.push_back(std::make_unique<Answerer>(std::vector<int>{e->server->Fd()}));
    for (const auto& e : entries) {
      const int fd = e->device->Fd();
      RoundTrips(std::span<const int>(&fd, 1), sizes.warm_up);
    }
    // Whole division: 1000 trips in 30 rounds make 33 a round, 990 in all. With fewer trips than
    // rounds, each round still makes one.
    const int per_round = std::max(1, sizes.round_trips / sizes.rounds);
    InterleavedRounds(sizes.rounds, 3, [&](int v) {
      const int fd = entries[v]->device->Fd();
      trips[v].Append(RoundTrips(std::span<const int>(&fd, 1), per_round));
    });
    for (int i = 0; i < 3; ++i) {
      report.Add(Figure{.name = std::string("Round trip, TCP entry, median (µs), ") + kWho[i], .ours = trips[i].Median()});
    }
  }

  const PatternStream stream;
  const Digest expected = stream.Sha256(sizes.bulk_bytes);
  std::vector<std::byte> sink(sizes.bulk_bytes);
  std::array<Samples, 3> rates;
  std::array<int, 3> failed{};
  InterleavedRounds(sizes.bulk_rounds, 3, [&](int v) {
    const Transfer t = SendThrough(entries[v]->device->Fd(), entries[v]->server->Fd(), stream, sink);
    // The length is checked first because sink is reused, and after a short transfer its tail may
    // still hold an earlier round's bytes. Hashing comes after the transfer was timed, so it does
    // not lower the rate.
    if (t.received < sink.size() || Sha256(sink) != expected) ++failed[v];
    rates[v].Add(static_cast<double>(t.received) / (1 << 20) / std::chrono::duration<double>(t.elapsed).count());
  });
  for (int i = 0; i < 3; ++i) {
    report.Add(Figure{.name = "Bulk " + SizeText(sizes.bulk_bytes) + ", median (MiB/s), " + kWho[i],
                      .ours = rates[i].Median(),
                      .decimals = 0});
    report.Add(Figure{.name = std::string("Bulk, rounds failing the SHA-256 check, ") + kWho[i],
                      .ours = failed[i],
                      .decimals = 0,
                      .target = "0",
                      .met = failed[i] == 0});
    // Read after both measurements while the relays still run, so the peak covers round trips and
    // bulk.
    report.Add(Figure{.name = std::string("Service's peak memory (MiB), ") + kWho[i],
                      .ours = PeakResidentMiB(entries[i]->relay.Pid())});
  }
}

}  // namespace ostrel::bench
