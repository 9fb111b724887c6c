// The running service as its status answer shows it, read leniently: a
// field that is missing or of another type reads as unknown rather than
// costing the whole view.
#pragma once

#include "control/control_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::configurator {

// A listener's or a serial port's state: "listening", "open", "lost",
// "failed", or a word of a newer service.
struct EndpointState {
  std::string state;
  int port = 0;          // a listener's
  std::string reason;    // failed, lost
  std::string since;     // lost
  std::string settings;  // an open serial port's line
};

struct RunningClient {
  std::string address;
  int port = 0;
  std::string since;
  std::uint64_t bytes_from = 0;
  std::uint64_t bytes_to = 0;
};

// A Modbus gateway line's counters since the service started; every
// gateway entry on one line shows the line's.
struct RunningModbus {
  std::string mode;  // "rtu", "tcp", or a word of a newer service
  std::uint64_t requests = 0;
  std::uint64_t responses = 0;
  std::uint64_t timeouts = 0;
  std::uint64_t crc_errors = 0;  // bad answers: a bad CRC, broken off or too long
  std::uint64_t exceptions = 0;
  std::uint64_t noise = 0;  // bytes from nobody asked
  std::vector<int> units_in_quarantine;  // now, in the service's order
};

struct RunningEntry {
  int number = 0;
  std::string line;  // as the channel carries it: UTF-8, other bytes as U+FFFD
  int port = 0;
  EndpointState listener;
  std::optional<EndpointState> server_listener;  // kind 2: the listener on its target port
  std::optional<EndpointState> serial;           // kind 1
  std::optional<RunningModbus> modbus;           // a Modbus gateway entry
  std::uint64_t bytes_from_clients = 0;
  std::uint64_t bytes_to_clients = 0;
  std::string last_error_time;
  std::string last_error;  // empty when none
  std::vector<RunningClient> clients;
  // A TCP entry's server side: the clients of its target port.
  std::uint64_t server_bytes_from_clients = 0;
  std::uint64_t server_bytes_to_clients = 0;
  std::vector<RunningClient> server_clients;
};

struct RunningService {
  std::string version;
  std::string started;
  std::string table;
  int clients = 0;
  // False when the answer lists no entries at all: a service that does not
  // report them, rather than one with an empty table.
  bool entries_known = false;
  std::vector<RunningEntry> entries;
};

// Whether the service was reached, and what it said.
enum class ServiceReach {
  kAsking,        // no answer yet
  kRunning,       // service holds its status
  kNotRunning,    // no channel, or nobody answers on it
  kNoAccess,      // this program may not use the channel
  kOtherVersion,  // the service speaks another version of the protocol
  kNoAnswer,      // the channel broke, the answer came late or made no sense
};

struct ServiceStatus {
  ServiceReach reach = ServiceReach::kAsking;
  std::string reason;  // the channel's words, for every reach but kRunning
  RunningService service;
};

ServiceStatus ReadStatus(const ostrel::platform::CallResult& call);

// Text as the channel carries it: valid UTF-8 stays, any other byte becomes
// U+FFFD, exactly as the service's answers replace it.
std::string ChannelText(std::string_view bytes);

}  // namespace ostrel::configurator
