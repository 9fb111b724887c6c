#include "control/status_prometheus.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::control {
namespace {

// A table of four entries: a serial entry with two clients, a TCP entry on
// the same incoming port, a serial entry whose listener failed and whose
// port is lost, and a line that repeats the first one's port and target.
nlohmann::json FourEntries() {
  return nlohmann::json::parse(R"({
    "service": {"version": "1.4.0", "started": "2026-12-15T18:00:00Z", "table": "/opt/ostrel/cnf_port.cfg",
                "table_loaded": "2026-12-15T18:07:17Z", "clients": 2, "queued_bytes": 512,
                "queue_budget": 67108864},
    "entries": [
      {"entry": 1, "line": "4001;0;1;COM3,19200E81;", "port": 4001, "kind": 1, "target": "COM3,19200E81",
       "listener": {"state": "listening"}, "serial": {"state": "open", "settings": "19200 8E1"},
       "bytes_from_clients": 123, "bytes_to_clients": 18446744073709551615, "serial_losses": 0,
       "serial_reopens": 0, "last_error": null,
       "clients": [{"address": "127.0.0.1", "port": 51234, "since": "2026-12-15T18:07:20Z",
                    "bytes_from": 100, "bytes_to": 400, "queued_bytes": 512},
                   {"address": "127.0.0.1", "port": 51236, "since": "2026-12-15T18:07:21Z",
                    "bytes_from": 23, "bytes_to": 56, "queued_bytes": 0}]},
      {"entry": 2, "line": "4001;0;2;4002;", "port": 4001, "kind": 2, "target": "4002",
       "listener": {"state": "listening", "port": 4001, "address": "127.0.0.3", "allow": 2, "rule": "exclusive",
                    "refused_by_address": 5, "refused_over_limit": 0, "replaced": 3, "closed_idle": 0,
                    "closed_no_longer_admitted": 1},
       "server_listener": {"state": "failed", "port": 4002, "reason": "Address already in use"},
       "serial": null, "bytes_from_clients": 123, "bytes_to_clients": 0,
       "serial_losses": 0, "serial_reopens": 0, "last_error": null, "clients": []},
      {"entry": 3, "line": "502;0;1;/dev/ttyUSB0;", "port": 502, "kind": 1, "target": "/dev/ttyUSB0",
       "listener": {"state": "failed", "reason": "Address already in use"},
       "serial": {"state": "lost", "since": "2026-12-15T18:09:00Z", "reason": "device unplugged"},
       "bytes_from_clients": 0, "bytes_to_clients": 7, "serial_losses": 2, "serial_reopens": 1,
       "last_error": {"time": "2026-12-15T18:09:00Z", "text": "device unplugged"}, "clients": []},
      {"entry": 4, "line": "4001;0;1;COM3,19200E81;", "port": 4001, "kind": 1, "target": "COM3,19200E81",
       "listener": {"state": "listening"}, "serial": {"state": "failed", "reason": "busy"},
       "bytes_from_clients": 123, "bytes_to_clients": 0, "serial_losses": 0, "serial_reopens": 0,
       "last_error": null, "clients": []}
    ]
  })");
}

TEST(StatusPrometheus, GivesEveryFamilyOnceWithOneSeriesPerEntryAndState) {
  EXPECT_EQ(StatusPrometheus(FourEntries()),
            R"(# HELP ostrel_up 1 when the ostrel service answered its status request, 0 when it did not.
# TYPE ostrel_up gauge
ostrel_up 1
# HELP ostrel_build_info The version of the running ostrel service, in the label; always 1.
# TYPE ostrel_build_info gauge
ostrel_build_info{version="1.4.0"} 1
# HELP ostrel_start_time_seconds When the service started, in seconds since the Unix epoch.
# TYPE ostrel_start_time_seconds gauge
ostrel_start_time_seconds 1797357600
# HELP ostrel_table_load_time_seconds When the service last read its connection table, in seconds since the Unix epoch; absent while there was no table file.
# TYPE ostrel_table_load_time_seconds gauge
ostrel_table_load_time_seconds 1797358037
# HELP ostrel_clients Client connections of every listener.
# TYPE ostrel_clients gauge
ostrel_clients 2
# HELP ostrel_queued_bytes Memory that the queues toward every target hold, in bytes.
# TYPE ostrel_queued_bytes gauge
ostrel_queued_bytes 512
# HELP ostrel_queue_budget_bytes The memory the queues may hold at most, in bytes.
# TYPE ostrel_queue_budget_bytes gauge
ostrel_queue_budget_bytes 67108864
# HELP ostrel_listener_state 1 for the state the listener of the entry's incoming port is in, 0 for the others.
# TYPE ostrel_listener_state gauge
ostrel_listener_state{port="4001",target="COM3,19200E81",state="listening"} 1
ostrel_listener_state{port="4001",target="COM3,19200E81",state="failed"} 0
ostrel_listener_state{port="4001",target="4002",state="listening"} 1
ostrel_listener_state{port="4001",target="4002",state="failed"} 0
ostrel_listener_state{port="502",target="/dev/ttyUSB0",state="listening"} 0
ostrel_listener_state{port="502",target="/dev/ttyUSB0",state="failed"} 1
ostrel_listener_state{port="4001",target="COM3,19200E81",duplicate="2",state="listening"} 1
ostrel_listener_state{port="4001",target="COM3,19200E81",duplicate="2",state="failed"} 0
# HELP ostrel_server_listener_state 1 for the state the server-side listener of a TCP entry (on its Target's port) is in, 0 for the other.
# TYPE ostrel_server_listener_state gauge
ostrel_server_listener_state{port="4001",target="4002",state="listening"} 0
ostrel_server_listener_state{port="4001",target="4002",state="failed"} 1
# HELP ostrel_serial_state 1 for the state the serial port of a serial entry is in (lost: retrying), 0 for the others.
# TYPE ostrel_serial_state gauge
ostrel_serial_state{port="4001",target="COM3,19200E81",state="open"} 1
ostrel_serial_state{port="4001",target="COM3,19200E81",state="lost"} 0
ostrel_serial_state{port="4001",target="COM3,19200E81",state="failed"} 0
ostrel_serial_state{port="502",target="/dev/ttyUSB0",state="open"} 0
ostrel_serial_state{port="502",target="/dev/ttyUSB0",state="lost"} 1
ostrel_serial_state{port="502",target="/dev/ttyUSB0",state="failed"} 0
ostrel_serial_state{port="4001",target="COM3,19200E81",duplicate="2",state="open"} 0
ostrel_serial_state{port="4001",target="COM3,19200E81",duplicate="2",state="lost"} 0
ostrel_serial_state{port="4001",target="COM3,19200E81",duplicate="2",state="failed"} 1
# HELP ostrel_entry_clients Clients connected to the entry's incoming port.
# TYPE ostrel_entry_clients gauge
ostrel_entry_clients{port="4001",target="COM3,19200E81"} 2
ostrel_entry_clients{port="4001",target="4002"} 0
ostrel_entry_clients{port="502",target="/dev/ttyUSB0"} 0
ostrel_entry_clients{port="4001",target="COM3,19200E81",duplicate="2"} 0
# HELP ostrel_from_clients_bytes_total Bytes read from the entry's clients.
# TYPE ostrel_from_clients_bytes_total counter
ostrel_from_clients_bytes_total{port="4001",target="COM3,19200E81"} 123
ostrel_from_clients_bytes_total{port="4001",target="4002"} 123
ostrel_from_clients_bytes_total{port="502",target="/dev/ttyUSB0"} 0
ostrel_from_clients_bytes_total{port="4001",target="COM3,19200E81",duplicate="2"} 123
# HELP ostrel_to_clients_bytes_total Bytes written to the entry's clients.
# TYPE ostrel_to_clients_bytes_total counter
ostrel_to_clients_bytes_total{port="4001",target="COM3,19200E81"} 18446744073709551615
ostrel_to_clients_bytes_total{port="4001",target="4002"} 0
ostrel_to_clients_bytes_total{port="502",target="/dev/ttyUSB0"} 7
ostrel_to_clients_bytes_total{port="4001",target="COM3,19200E81",duplicate="2"} 0
# HELP ostrel_serial_losses_total Times the entry's serial port was lost.
# TYPE ostrel_serial_losses_total counter
ostrel_serial_losses_total{port="4001",target="COM3,19200E81"} 0
ostrel_serial_losses_total{port="502",target="/dev/ttyUSB0"} 2
ostrel_serial_losses_total{port="4001",target="COM3,19200E81",duplicate="2"} 0
# HELP ostrel_serial_reopens_total Times the entry's serial port was opened again after a loss.
# TYPE ostrel_serial_reopens_total counter
ostrel_serial_reopens_total{port="4001",target="COM3,19200E81"} 0
ostrel_serial_reopens_total{port="502",target="/dev/ttyUSB0"} 1
ostrel_serial_reopens_total{port="4001",target="COM3,19200E81",duplicate="2"} 0
# HELP ostrel_listener_info The address a listener listens on and its client rules, in the labels; always 1.
# TYPE ostrel_listener_info gauge
ostrel_listener_info{port="4001",target="4002",side="device",address="127.0.0.3",rule="exclusive"} 1
# HELP ostrel_listener_allow_entries Addresses and networks on a listener's allow list; 0 lets everyone in.
# TYPE ostrel_listener_allow_entries gauge
ostrel_listener_allow_entries{port="4001",target="4002",side="device"} 2
# HELP ostrel_listener_refused_total Clients a listener closed as they were accepted: not on its allow list, or over maxclients.
# TYPE ostrel_listener_refused_total counter
ostrel_listener_refused_total{port="4001",target="4002",side="device",reason="address"} 5
ostrel_listener_refused_total{port="4001",target="4002",side="device",reason="maxclients"} 0
# HELP ostrel_listener_rule_closed_total Connected clients a listener's rules closed: for a newcomer (exclusive), for silence (idle), or no longer on a reloaded allow list.
# TYPE ostrel_listener_rule_closed_total counter
ostrel_listener_rule_closed_total{port="4001",target="4002",side="device",reason="exclusive"} 3
ostrel_listener_rule_closed_total{port="4001",target="4002",side="device",reason="idle"} 0
ostrel_listener_rule_closed_total{port="4001",target="4002",side="device",reason="allow"} 1
)");
}

TEST(StatusPrometheus, WithoutAnswerSaysDownAndNothingElse) {
  EXPECT_EQ(PrometheusDown(),
            "# HELP ostrel_up 1 when the ostrel service answered its status request, 0 when it did not.\n"
            "# TYPE ostrel_up gauge\n"
            "ostrel_up 0\n");
}

// A service of another version may leave out what this client knows: what
// is there still goes out, and no family appears without a sample.
TEST(StatusPrometheus, LeavesOutWhatTheSnapshotLacks) {
  for (const char* snapshot : {R"({})", R"({"service": {}, "entries": []})", R"({"service": 7, "entries": {}})",
                               R"({"entries": [{"target": "COM1"}, {"port": "4001"}]})"}) {
    EXPECT_EQ(StatusPrometheus(nlohmann::json::parse(snapshot)), "# HELP ostrel_up 1 when the ostrel service answered "
                                                                 "its status request, 0 when it did not.\n"
                                                                 "# TYPE ostrel_up gauge\n"
                                                                 "ostrel_up 1\n")
        << snapshot;
  }
  const auto text = StatusPrometheus(nlohmann::json::parse(
      R"({"service": {"version": "2.0", "table_loaded": null},
          "entries": [{"port": 4001, "target": "COM1", "listener": {"state": "listening"}}]})"));
  EXPECT_NE(text.find("ostrel_build_info{version=\"2.0\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ostrel_listener_state{port=\"4001\",target=\"COM1\",state=\"listening\"} 1\n"),
            std::string::npos)
      << text;
  for (const char* absent : {"ostrel_table_load_time_seconds", "ostrel_serial_state", "ostrel_entry_clients",
                             "_bytes_total", "ostrel_serial_losses_total"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
  }
}

struct LabelCase {
  const char* name;
  std::string target;
  std::string label;  // as it must stand in the file
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class TargetLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(TargetLabel, IsEscapedAsTheFormatAsks) {
  const auto& c = GetParam();
  nlohmann::json status = {{"entries", {{{"port", 4001}, {"target", c.target}, {"clients", nlohmann::json::array()}}}}};
  const auto text = StatusPrometheus(status);
  const std::string line = "ostrel_entry_clients{port=\"4001\",target=\"" + c.label + "\"} 0\n";
  EXPECT_NE(text.find(line), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetLabel,
    ::testing::Values(LabelCase{"Plain", "COM3,19200E81", "COM3,19200E81"},
                      LabelCase{"Backslash", R"(\\.\COM12)", R"(\\\\.\\COM12)"},
                      LabelCase{"DoubleQuote", R"(say "hi")", R"(say \"hi\")"},
                      LabelCase{"LineBreak", "two\nlines", R"(two\nlines)"},
                      LabelCase{"BackslashBeforeN", R"(a\n)", R"(a\\n)"},
                      LabelCase{"Cyrillic", "СОМ3", "СОМ3"},
                      LabelCase{"Empty", "", ""}));

struct TimeCase {
  const char* name;
  const char* text;
  const char* seconds;  // nullptr: no sample
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class StartTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(StartTime, IsSecondsSinceTheEpochOrLeftOut) {
  const auto& c = GetParam();
  const auto text = StatusPrometheus({{"service", {{"started", c.text}}}});
  const auto at = text.find("\nostrel_start_time_seconds ");
  if (c.seconds == nullptr) {
    EXPECT_EQ(text.find("ostrel_start_time_seconds"), std::string::npos) << text;
  } else {
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at + 1), std::string("ostrel_start_time_seconds ") + c.seconds + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartTime,
                         ::testing::Values(TimeCase{"Epoch", "1970-01-01T00:00:00Z", "0"},
                                           TimeCase{"LeapDay", "2024-02-29T00:00:00Z", "1709164800"},
                                           TimeCase{"Today", "2026-12-15T18:07:17Z", "1797358037"},
                                           TimeCase{"NoSuchDay", "2026-02-29T00:00:00Z", nullptr},
                                           TimeCase{"NoZone", "2026-12-15T18:07:17", nullptr},
                                           TimeCase{"OtherZone", "2026-12-15T18:07:17+03", nullptr},
                                           TimeCase{"SpaceForT", "2026-12-15 18:07:17Z", nullptr},
                                           TimeCase{"TrailingText", "2026-12-15T18:07:17Zx", nullptr},
                                           TimeCase{"HourOutOfRange", "2026-12-15T24:00:00Z", nullptr},
                                           TimeCase{"Words", "yesterday", nullptr}));

// A state that a newer service knows and this client does not still tells
// which state the endpoint is in.
TEST(StatusPrometheus, PassesOnAStateItDoesNotKnow) {
  const auto text = StatusPrometheus(nlohmann::json::parse(
      R"({"entries": [{"port": 1, "target": "COM1", "serial": {"state": "opening"}}]})"));
  for (const char* line : {"ostrel_serial_state{port=\"1\",target=\"COM1\",state=\"open\"} 0\n",
                           "ostrel_serial_state{port=\"1\",target=\"COM1\",state=\"lost\"} 0\n",
                           "ostrel_serial_state{port=\"1\",target=\"COM1\",state=\"failed\"} 0\n",
                           "ostrel_serial_state{port=\"1\",target=\"COM1\",state=\"opening\"} 1\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

// Two gateway entries on one line show its counters each; each slave
// address gets series of its own beside the line's, and a unit the snapshot
// gives without a number is left out rather than guessed.
TEST(StatusPrometheus, GivesTheGatewayLineAndEachSlaveAddress) {
  const auto text = StatusPrometheus(nlohmann::json::parse(R"({"entries": [
    {"port": 502, "target": "COM3,19200E81,modbus-tcp",
     "modbus": {"mode": "tcp", "requests": 30, "responses": 28, "timeouts": 2, "crc_errors": 0, "exceptions": 1,
                "noise": 5, "units": [{"unit": 1, "requests": 20, "responses": 20, "timeouts": 0, "crc_errors": 0,
                                       "exceptions": 1, "noise": 0},
                                      {"unit": 7, "requests": 10, "responses": 8, "timeouts": 2, "crc_errors": 0,
                                       "exceptions": 0, "noise": 3},
                                      {"unit": "x", "requests": 4}]}},
    {"port": 4001, "target": "COM3,19200E81,modbus-rtu", "modbus": {"requests": 30}},
    {"port": 4002, "target": "COM4", "serial": {"state": "open"}}
  ]})"));
  for (const char* line : {
           "ostrel_modbus_requests_total{port=\"502\",target=\"COM3,19200E81,modbus-tcp\"} 30\n",
           "ostrel_modbus_requests_total{port=\"4001\",target=\"COM3,19200E81,modbus-rtu\"} 30\n",
           "# TYPE ostrel_modbus_unit_requests_total counter\n"
           "ostrel_modbus_unit_requests_total{port=\"502\",target=\"COM3,19200E81,modbus-tcp\",unit=\"1\"} 20\n"
           "ostrel_modbus_unit_requests_total{port=\"502\",target=\"COM3,19200E81,modbus-tcp\",unit=\"7\"} 10\n"
           "# HELP",
           "ostrel_modbus_unit_timeouts_total{port=\"502\",target=\"COM3,19200E81,modbus-tcp\",unit=\"7\"} 2\n",
           "ostrel_modbus_unit_exceptions_total{port=\"502\",target=\"COM3,19200E81,modbus-tcp\",unit=\"1\"} 1\n",
           "ostrel_modbus_unit_noise_bytes_total{port=\"502\",target=\"COM3,19200E81,modbus-tcp\",unit=\"7\"} 3\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  EXPECT_EQ(text.find("unit=\"x\""), std::string::npos) << text;
  EXPECT_EQ(text.find("target=\"COM4\",unit"), std::string::npos) << text;
}

}  // namespace
}  // namespace ostrel::control
