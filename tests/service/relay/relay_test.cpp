// The relay's routing, with targets that record each delivery instead of
// sockets: which endpoints of which entries a chunk reaches, in what order.
// The loopback tests (e2e/relay_test.cpp) drive the same paths end to end.
#include "relay/relay.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ostrel {
namespace {

enum class Outlet { kDeviceClients, kServerClients, kSerialPort };

struct Delivery {
  Outlet outlet;
  std::int32_t k;
  std::string bytes;
  bool operator==(const Delivery&) const = default;
};

void PrintTo(const Delivery& d, std::ostream* out) {
  const char* names[] = {"device clients", "server clients", "serial port"};
  *out << names[static_cast<int>(d.outlet)] << " of " << d.k << ": \"" << d.bytes << "\"";
}

// Every endpoint of every entry, or only those named open, each recording
// what it is handed into one shared list.
class RecordingTargets final : public EntryTargets {
 public:
  explicit RecordingTargets(std::set<std::pair<Outlet, std::int32_t>> closed = {}) : closed_(std::move(closed)) {}

  io::ChunkTarget* DeviceClients(std::int32_t k) const override { return Target(Outlet::kDeviceClients, k); }
  io::ChunkTarget* ServerClients(std::int32_t k) const override { return Target(Outlet::kServerClients, k); }
  io::ChunkTarget* SerialPort(std::int32_t k) const override { return Target(Outlet::kSerialPort, k); }

  mutable std::vector<Delivery> deliveries;

 private:
  class Recorder final : public io::ChunkTarget {
   public:
    Recorder(Outlet outlet, std::int32_t k, std::vector<Delivery>& into) : outlet_(outlet), k_(k), into_(into) {}
    void Deliver(io::Chunk chunk, io::ChunkDelivery&) override {
      into_.push_back({outlet_, k_, std::string(reinterpret_cast<const char*>(chunk.data()), chunk.size())});
    }

   private:
    Outlet outlet_;
    std::int32_t k_;
    std::vector<Delivery>& into_;
  };

  io::ChunkTarget* Target(Outlet outlet, std::int32_t k) const {
    if (closed_.contains({outlet, k})) return nullptr;
    auto& target = targets_[{outlet, k}];
    if (!target) target = std::make_unique<Recorder>(outlet, k, deliveries);
    return target.get();
  }

  std::set<std::pair<Outlet, std::int32_t>> closed_;
  mutable std::map<std::pair<Outlet, std::int32_t>, std::unique_ptr<Recorder>> targets_;
};

io::Chunk AsChunk(const std::string& text) { return std::as_bytes(std::span(text.data(), text.size())); }

enum class From { kDeviceClient, kServerClient, kSerialPort };

struct RouteCase {
  const char* name;
  std::vector<std::string> lines;  // the table
  From from;
  std::int32_t port_or_entry;  // for a serial port, the entry that uses it
  std::vector<Delivery> expected;
  // Endpoints that did not open.
  std::set<std::pair<Outlet, std::int32_t>> closed = {};
};

void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class RelayRouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RelayRouteTest, ChunkReachesExactlyTheTargetsOfItsEntries) {
  const RouteCase& c = GetParam();
  EntryTable table;
  for (const auto& line : c.lines) table.Append(ParseEntry(line));
  RecordingTargets targets(c.closed);
  Relay relay(table, targets);
  const std::string bytes = "\x01\x03\x00\x00\x00\x0A\xC5\xCD";
  io::ChunkDelivery delivery(nullptr);
  switch (c.from) {
    case From::kDeviceClient: relay.ServerSocket_for_deviceClientRead(c.port_or_entry, AsChunk(bytes), delivery); break;
    case From::kServerClient: relay.ServerSocket_for_serverClientRead(c.port_or_entry, AsChunk(bytes), delivery); break;
    case From::kSerialPort: {
      const std::int32_t entries[] = {c.port_or_entry};
      relay.ComPort_servRxChar(entries, AsChunk(bytes), delivery);
      break;
    }
  }
  std::vector<Delivery> expected = c.expected;
  for (auto& d : expected) d.bytes = bytes;
  EXPECT_EQ(targets.deliveries, expected);
}

constexpr auto kDevice = Outlet::kDeviceClients;
constexpr auto kServer = Outlet::kServerClients;
constexpr auto kSerial = Outlet::kSerialPort;

INSTANTIATE_TEST_SUITE_P(
    Routes, RelayRouteTest,
    ::testing::Values(
        RouteCase{"DeviceChunkToTheServerSide", {"4002;0;2;5002;;"}, From::kDeviceClient, 4002, {{kServer, 1, {}}}},
        RouteCase{"DeviceChunkToTheSerialPort", {"4001;0;1;COM3;;"}, From::kDeviceClient, 4001, {{kSerial, 1, {}}}},
        RouteCase{"DeviceChunkOfAnEntryOfNoKindGoesNowhere", {"4003;0;7;5003;;"}, From::kDeviceClient, 4003, {}},
        RouteCase{"DeviceChunkOfAPortNoEntryHasGoesNowhere", {"4002;0;2;5002;;"}, From::kDeviceClient, 4009, {}},
        RouteCase{"DeviceChunkToEveryEntryOfItsPortInOrder",
                  {"4001;0;2;5001;;", "4009;0;2;5009;;", "4001;0;1;COM3;;", "4001;0;2;5002;;"},
                  From::kDeviceClient,
                  4001,
                  {{kServer, 1, {}}, {kSerial, 3, {}}, {kServer, 4, {}}}},
        RouteCase{"ServerChunkToTheDeviceSide", {"4002;0;2;5002;;"}, From::kServerClient, 5002, {{kDevice, 1, {}}}},
        RouteCase{"ServerChunkToEveryTcpEntryOfItsPort",
                  {"4001;0;2;5002;;", "4002;0;2;5003;;", "4003;0;2;5002;;"},
                  From::kServerClient,
                  5002,
                  {{kDevice, 1, {}}, {kDevice, 3, {}}}},
        // A serial entry's target is a name, never a TCP port: port 0 reaches none.
        RouteCase{"ServerChunkNeverReachesASerialEntry", {"4001;0;1;COM3;;"}, From::kServerClient, 0, {}},
        RouteCase{"ServerChunkOnAnIncomingPortGoesNowhere", {"4002;0;2;5002;;"}, From::kServerClient, 4002, {}},
        RouteCase{"SerialChunkToItsOwnEntrysDeviceSide",
                  {"4001;0;1;COM3;;", "4001;0;1;COM4;;"},
                  From::kSerialPort,
                  2,
                  {{kDevice, 2, {}}}},
        // An entry whose endpoint did not open is passed over; the others
        // still get the chunk.
        RouteCase{"DeviceChunkSkipsAnEntryWhoseTargetDidNotOpen",
                  {"4001;0;1;COM3;;", "4001;0;2;5001;;", "4001;0;1;COM4;;"},
                  From::kDeviceClient,
                  4001,
                  {{kSerial, 3, {}}},
                  {{kSerial, 1}, {kServer, 2}}},
        RouteCase{"ServerChunkSkipsAnEntryWithoutItsDeviceListener",
                  {"4001;0;2;5001;;", "4002;0;2;5001;;"},
                  From::kServerClient,
                  5001,
                  {{kDevice, 2, {}}},
                  {{kDevice, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
