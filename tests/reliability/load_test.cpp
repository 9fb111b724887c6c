// Fifty entries, half serial on pseudo-terminals and half TCP, four clients
// on each side of each, all sending at once for a while; every byte is
// checked end to end and the figures are printed. OSTREL_LOAD_SECONDS sets
// how long the traffic runs (10 s unless set).
#include "load_traffic.h"
#include "running_service.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ostrel::test {
namespace {

std::chrono::seconds LoadDuration() {
  const char* text = std::getenv("OSTREL_LOAD_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 10);
}

class LoadTest : public RunningService {
 protected:
  // Four clients on port, all accepted.
  std::vector<std::size_t> Clients(LoadTraffic& traffic, std::uint16_t port, const std::string& name) {
    std::vector<std::size_t> ends;
    for (int c = 0; c < kClients; ++c) {
      clients_.push_back(std::make_unique<TcpClient>(port));
      ends.push_back(traffic.AddEnd(clients_.back()->Fd(), c, name + " client " + P(c)));
    }
    WaitUntilAccepted(port);
    return ends;
  }

  static constexpr int kSerialEntries = 25;
  static constexpr int kTcpEntries = 25;
  static constexpr int kClients = 4;
  std::vector<std::unique_ptr<PtyDevice>> devices_;
  std::vector<std::unique_ptr<TcpClient>> clients_;
};

TEST_F(LoadTest, FiftyEntriesFourClientsEachEveryByteArrivesInOrder) {
  const auto ports = DistinctFreePorts(kSerialEntries + 2 * kTcpEntries);
  std::string table;
  for (int e = 0; e < kSerialEntries; ++e) {
    devices_.push_back(std::make_unique<PtyDevice>());
    table += P(ports[e]) + ";0;1;" + devices_.back()->SlavePath() + ";serial " + P(e) + ";\r\n";
  }
  for (int e = 0; e < kTcpEntries; ++e) {
    table += P(ports[kSerialEntries + 2 * e]) + ";0;2;" + P(ports[kSerialEntries + 2 * e + 1]) + ";tcp " + P(e) +
             ";\r\n";
  }
  Start(table, 60s);

  LoadTraffic traffic;
  for (int e = 0; e < kSerialEntries; ++e) {
    const std::string name = "serial entry " + P(e);
    const auto device = traffic.AddEnd(devices_[e]->MasterFd(), 0, name + " device");
    for (const auto client : Clients(traffic, ports[e], name)) {
      traffic.Route(client, device);
      traffic.Route(device, client);
    }
  }
  for (int e = 0; e < kTcpEntries; ++e) {
    const std::string name = "tcp entry " + P(e);
    const auto device_side = Clients(traffic, ports[kSerialEntries + 2 * e], name + " device side");
    const auto server_side = Clients(traffic, ports[kSerialEntries + 2 * e + 1], name + " server side");
    for (const auto d : device_side) {
      for (const auto s : server_side) {
        traffic.Route(d, s);
        traffic.Route(s, d);
      }
    }
  }

  const auto duration = LoadDuration();
  const LoadFigures f = traffic.Run(duration, 30s);
  std::printf(
      "load: %d entries, %zu clients, %lld s: sent %llu bytes in %llu chunks, received %llu bytes in %llu chunks, "
      "max latency %.1f ms\n",
      kSerialEntries + kTcpEntries, clients_.size(), static_cast<long long>(duration.count()),
      static_cast<unsigned long long>(f.bytes_sent), static_cast<unsigned long long>(f.chunks_sent),
      static_cast<unsigned long long>(f.bytes_received), static_cast<unsigned long long>(f.chunks_received),
      static_cast<double>(f.max_latency.count()) / 1000.0);
  RecordProperty("bytes_sent", std::to_string(f.bytes_sent));
  RecordProperty("bytes_received", std::to_string(f.bytes_received));
  RecordProperty("max_latency_us", std::to_string(f.max_latency.count()));

  EXPECT_GT(f.bytes_sent, 0u);
  EXPECT_EQ(f.faults, 0u) << f.first_fault;
  EXPECT_EQ(f.bytes_missing, 0u);
  // Nobody was dropped, no queue overflowed, no port failed.
  EXPECT_EQ(ostrel_->ActivityLogMessages(), (std::vector<std::string>{"Cтарт сервиса", "ServiceExecute"}));
  EXPECT_EQ(ostrel_->Stop(), 0);
}

}  // namespace
}  // namespace ostrel::test
