/*
 * Reads the options of a scan, sends it to the running service and prints the streamed answer for
 * a person. ReadScanCommand checks the option texts and fills a ScanCommand; RunScanCommand turns
 * that into a request and hands the received JSON lines to a callback, which prints progress and
 * finds at once. The callback keeps the final line in a local that also stops the stream, and the
 * exit code is worked out from it together with the outcome of the call.
 */
#include "control/scan_command.h"

#include "control/control_stream.h"
#include "control/protocol.h"
#include "platform/interrupt.h"
#include "unit_range.h"

#include <charconv>
#include <chrono>
#include <ostream>
#include <string_view>

namespace ostrel::control {

namespace {

constexpr std::chrono::seconds kAnswerTimeout{10};

// The whole text must be one decimal number: an empty part, a sign, a trailing letter as in 9600x
// or a value too large for unsigned gives nullopt.
std::optional<unsigned> Number(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Minutes are not folded into hours: 59 gives 59 s, 125 gives 2 min 5 s and 3600 gives 60 min 0 s.
std::string Duration(long long seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

std::string Text(const nlohmann::json& line, const char* key) {
  const auto it = line.find(key);
  return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

long long Count(const nlohmann::json& line, const char* key) {
  const auto it = line.find(key);
  return it != line.end() && it->is_number() ? it->get<long long>() : 0;
}

}  // namespace

std::optional<ScanCommand> ReadScanCommand(std::string device, const std::vector<std::string>& speeds,
                                           const std::vector<std::string>& units, std::string& error) {
  ScanCommand command{std::move(device), {}, std::nullopt};
  if (!speeds.empty()) {
    std::string_view list = speeds.front();
    while (true) {
      // At the last speed comma is npos, so substr takes the rest and the loop ends below. A list
      // that ends in a comma leaves an empty last part, which Number refuses.
      const std::size_t comma = list.find(',');
      const auto baud = Number(list.substr(0, comma));
      if (!baud || *baud < 50 || *baud > 4'000'000) {
        error = "the speeds of /speeds= are not speeds joined by commas: " + speeds.front();
        return std::nullopt;
      }
      command.speeds.push_back(*baud);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  if (!units.empty()) {
    // The ids as a line has them: no renumbering.
    const auto range = ParseUnitRange(units.front());
    if (!range || range->line_first != range->first) {
      error = "the units of /units= are not a range within 1-247: " + units.front();
      return std::nullopt;
    }
    command.units = {range->first, range->last};
  }
  return command;
}

int RunScanCommand(const ScanCommand& command, std::ostream& out, std::ostream& err) {
  Request request{std::string(kScanVerb)};
  request.options["device"] = command.device;
  // Options left out of the command are left out of the request too, so the service's own defaults
  // apply.
  if (!command.speeds.empty()) request.options["speeds"] = command.speeds;
  if (command.units) request.options["units"] = {command.units->first, command.units->second};

  platform::CatchInterrupt();
  std::optional<nlohmann::json> done;
  const auto on_line = [&](std::string_view text) {
    // With exceptions off, text that is no JSON parses to a discarded value, which is no object
    // either, so one check covers both.
    const auto line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object()) {
      err << "a line of the scan cannot be read: " << text << "\n";
      return;
    }
    const std::string kind = Text(line, "kind");
    if (kind == "progress") {
      out << "trying " << Count(line, "baud") << " " << Text(line, "frame") << ", unit " << Count(line, "unit")
          << ": " << Count(line, "left") << " probes left, about " << Duration(Count(line, "seconds_left")) << "\n"
          << std::flush;
    } else if (kind == "found") {
      out << "found unit " << Count(line, "unit") << " at " << Count(line, "baud") << " " << Text(line, "frame");
      if (const std::string id = Text(line, "identification"); !id.empty()) out << ": " << id;
      out << "\n" << std::flush;
    } else if (kind == "done") {
      done = line;
    }
  };
  const auto result = platform::StreamService(request, kAnswerTimeout, on_line,
                                              [&] { return done.has_value() || platform::Interrupted(); });
  switch (result.outcome) {
    case platform::CallOutcome::kAnswered:
      if (!result.answer.Ok()) {
        err << "the service refused the scan: " << result.answer.Failure().message << "\n";
        // Only the code kFailed counts as a refusal; any other error code leaves the outcome
        // unknown, exit code 4.
        return result.answer.Failure().code == ErrorCode::kFailed ? kScanRefused : kScanUnknown;
      }
      break;
    case platform::CallOutcome::kNotRunning:
      err << result.message << "\n";
      return kScanNotRunning;
    case platform::CallOutcome::kAccessDenied:
      err << result.message << "\n";
      return kScanUnknown;
    case platform::CallOutcome::kFailed:
      // A channel that fails after the done line has lost nothing: the result is known, so the
      // failure is ignored.
      if (!done) {
        err << result.message << "\n";
        return kScanUnknown;
      }
      break;
  }
  // Ctrl+C stops the stream before a done line arrives; that is a normal end, with exit code 0.
  if (!done) {
    out << "scan interrupted\n";
    return kScanDone;
  }
  if (const std::string error = Text(*done, "error"); !error.empty()) {
    err << "the scan of " << command.device << " failed: " << error << "\n";
    return kScanRefused;
  }
  const long long found = Count(*done, "found");
  out << (found == 0 ? std::string("nothing answered on ") + command.device
                     : "found " + std::to_string(found) + (found == 1 ? " unit on " : " units on ") + command.device)
      << "\n";
  return kScanDone;
}

}  // namespace ostrel::control
