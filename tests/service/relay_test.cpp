// The relay's routing, with a sink that records each delivery instead of
// sockets: which endpoints of which entries a chunk reaches, in what order.
// The loopback tests (e2e/relay_test.cpp) drive the same paths end to end.
#include "relay.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ostrel {
namespace {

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

class RecordingSink final : public ChunkSink {
 public:
  void Deliver(Outlet outlet, std::int32_t k, io::Chunk chunk) override {
    deliveries.push_back({outlet, k, std::string(reinterpret_cast<const char*>(chunk.data()), chunk.size())});
  }
  std::vector<Delivery> deliveries;
};

io::Chunk AsChunk(const std::string& text) { return std::as_bytes(std::span(text.data(), text.size())); }

enum class From { kDeviceClient, kServerClient, kSerialPort };

struct RouteCase {
  const char* name;
  std::vector<std::string> lines;  // the table
  From from;
  std::int32_t port_or_entry;
  std::vector<Delivery> expected;
};

void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class RelayRouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RelayRouteTest, ChunkReachesExactlyTheTargetsOfItsEntries) {
  const RouteCase& c = GetParam();
  EntryTable table;
  for (const auto& line : c.lines) table.Append(ParseEntry(line));
  RecordingSink sink;
  Relay relay(table, sink);
  const std::string bytes = "\x01\x03\x00\x00\x00\x0A\xC5\xCD";
  switch (c.from) {
    case From::kDeviceClient: relay.ServerSocket_for_deviceClientRead(c.port_or_entry, AsChunk(bytes)); break;
    case From::kServerClient: relay.ServerSocket_for_serverClientRead(c.port_or_entry, AsChunk(bytes)); break;
    case From::kSerialPort: relay.ComPort_servRxChar(c.port_or_entry, AsChunk(bytes)); break;
  }
  std::vector<Delivery> expected = c.expected;
  for (auto& d : expected) d.bytes = bytes;
  EXPECT_EQ(sink.deliveries, expected);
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
                  {{kDevice, 2, {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
