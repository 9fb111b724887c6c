// `ostrel /trace [/port=P]... [/writes] [/pcap=FILE]`: prints what passes
// through the running service's entries, one line per chunk or
// transaction, until interrupted; /pcap also writes it as a capture.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::control {

// The exit codes: those of /status, and 1 when the capture cannot be written.
inline constexpr int kTraceEnded = 0;
inline constexpr int kTraceCaptureFailed = 1;
inline constexpr int kTraceNotRunning = 3;
inline constexpr int kTraceUnknown = 4;  // access denied, or the channel failed

struct TraceCommand {
  std::vector<std::uint16_t> ports;
  bool writes = false;
  std::optional<std::string> pcap;  // the capture's file, as the command line gave it
};

// The ports of /port=P, or nullopt with error saying which value is none.
std::optional<std::vector<std::uint16_t>> ReadTracePorts(const std::vector<std::string>& values, std::string& error);

// Runs until interrupted (Ctrl+C) or the service ends the trace.
int RunTraceCommand(const TraceCommand& command, std::ostream& out, std::ostream& err);

}  // namespace ostrel::control
