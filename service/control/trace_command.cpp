/*
 * Runs a trace from the command line: the options become a request, and the service's answer comes
 * back as a stream of encoded events. Each line that decodes is printed as text and, if asked for,
 * added to a capture file. The exit code comes from the state of that file first, then from how
 * the stream ended.
 */
#include "control/trace_command.h"

#include "control/control_stream.h"
#include "control/protocol.h"
#include "platform/interrupt.h"
#include "trace/pcap_writer.h"
#include "trace/trace_text.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

namespace ostrel::control {

namespace {

constexpr std::chrono::seconds kAnswerTimeout{10};

}  // namespace

std::optional<std::vector<std::uint16_t>> ReadTracePorts(const std::vector<std::string>& values, std::string& error) {
  std::vector<std::uint16_t> ports;
  for (const auto& value : values) {
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // from_chars stops at the first character that is no digit, so "80x" parses as 80 and only the
    // check of end refuses it. An empty value fails through ec, and "70000" parses but is out of
    // range.
    if (ec != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
      error = "the port \"" + value + "\" of /port= is not a number from 1 to 65535";
      return std::nullopt;
    }
    ports.push_back(static_cast<std::uint16_t>(port));
  }
  return ports;
}

int RunTraceCommand(const TraceCommand& command, std::ostream& out, std::ostream& err) {
  std::ofstream file;
  std::unique_ptr<trace::PcapWriter> capture;
  if (command.pcap) {
    // As the command line gave it: the system's narrow encoding.
    const std::filesystem::path path(*command.pcap);
    // Opened before the service is called, so a path that cannot be written ends the command
    // without starting a trace. An existing file is emptied.
    file.open(path, std::ios::binary | std::ios::trunc);
    if (!file) {
      err << "cannot write the capture " << *command.pcap << "\n";
      return kTraceCaptureFailed;
    }
    capture = std::make_unique<trace::PcapWriter>(file);
  }
  Request request{std::string(kTraceVerb)};
  if (!command.ports.empty()) request.options["ports"] = command.ports;
  if (command.writes) request.options["writes"] = true;

  platform::CatchInterrupt();
  bool capture_failed = false;
  const auto on_line = [&](std::string_view line) {
    std::string error;
    const auto event = trace::DecodeEvent(line, error);
    if (!event) {
      // An unreadable line is reported and skipped; the trace goes on.
      err << "a line of the trace cannot be read: " << error << "\n";
      return;
    }
    out << trace::FormatEvent(*event) << "\n" << std::flush;
    if (capture && !capture_failed) {
      capture->Write(*event);
      file.flush();
      // Flushing first brings a failed write to light at this event. From then on the capture gets
      // nothing more, while the text output continues.
      capture_failed = !file;
    }
  };
  const auto result = platform::StreamService(request, kAnswerTimeout, on_line, [] { return platform::Interrupted(); });
  // Checked before the outcome, so an incomplete capture gives exit code 1 even when the stream
  // ended well.
  if (capture_failed) {
    err << "the capture " << *command.pcap << " could not be written to the end\n";
    return kTraceCaptureFailed;
  }
  switch (result.outcome) {
    case platform::CallOutcome::kAnswered:
      if (!result.answer.Ok()) {
        err << "the service refused the trace: " << result.answer.Failure().message << "\n";
        return kTraceUnknown;
      }
      return kTraceEnded;
    case platform::CallOutcome::kNotRunning:
      err << result.message << "\n";
      return kTraceNotRunning;
    case platform::CallOutcome::kAccessDenied:
    case platform::CallOutcome::kFailed:
      err << result.message << "\n";
      return kTraceUnknown;
  }
  return kTraceUnknown;
}

}  // namespace ostrel::control
