/*
 * Follows a scan from its stream of JSON lines. LineReceived records progress and finds and moves
 * the phase from starting to running and on to an end, while StreamEnded and Stopped cover the
 * ends that no line announces. The first end wins: once the phase is finished, stopped or failed,
 * later events leave it alone. TargetWithScanFind then puts a find's settings into a Target.
 */
#include "scan_model.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace ostrel::configurator {

namespace {

std::optional<std::uint64_t> Count(const nlohmann::json& line, const char* key) {
  const auto it = line.find(key);
  // The parser stores whole numbers from 0 up as unsigned, so -1 and 1.5 are both turned down
  // here.
  if (it == line.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<std::string> Text(const nlohmann::json& line, const char* key) {
  const auto it = line.find(key);
  if (it == line.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The speed, frame and unit a progress or found line starts with.
struct Settings {
  std::uint32_t baud;
  LineFrame frame;
  int unit;
};

std::optional<Settings> SettingsOf(const nlohmann::json& line) {
  const auto baud = Count(line, "baud");
  const auto frame_text = Text(line, "frame");
  const auto unit = Count(line, "unit");
  // These bounds make the casts below lossless: the speed must be 1 to 4294967295 and the unit 0
  // to 255.
  if (!baud || *baud == 0 || *baud > std::numeric_limits<std::uint32_t>::max() || !frame_text || !unit ||
      *unit > 255) {
    return std::nullopt;
  }
  const auto frame = ReadFrame(*frame_text);
  if (!frame) return std::nullopt;
  return Settings{static_cast<std::uint32_t>(*baud), *frame, static_cast<int>(*unit)};
}

}  // namespace

std::optional<LineFrame> ReadFrame(std::string_view text) {
  // The length is tested first, so the indexing stays in range. "8E1" gives 8 data bits, even
  // parity and 1 stop bit; "9N1", "8N3" and "8e1" give nothing.
  if (text.size() != 3 || text[0] < '5' || text[0] > '8' || (text[2] != '1' && text[2] != '2')) return std::nullopt;
  LineFrame frame;
  frame.data_bits = text[0] - '0';
  frame.stop_bits = text[2] - '0';
  switch (text[1]) {
    case 'N': frame.parity = Parity::kNone; break;
    case 'E': frame.parity = Parity::kEven; break;
    case 'O': frame.parity = Parity::kOdd; break;
    case 'M': frame.parity = Parity::kMark; break;
    case 'S': frame.parity = Parity::kSpace; break;
    default: return std::nullopt;
  }
  return frame;
}

void ScanModel::LineReceived(std::string_view text) {
  // With exceptions off, broken JSON yields a discarded value, which is no object; kind then stays
  // empty and the line ends up in the unread count.
  const auto line = nlohmann::json::parse(text, nullptr, false);
  const auto kind = line.is_object() ? Text(line, "kind") : std::nullopt;
  // After the end, nothing the stream still brings changes what was said.
  if (!Active()) return;
  if (kind == "progress") {
    const auto settings = SettingsOf(line);
    const auto done = Count(line, "done");
    const auto left = Count(line, "left");
    const auto seconds = Count(line, "seconds_left");
    // All four parts are required. A line with one missing falls through to the count at the end
    // and leaves the earlier progress in place.
    if (settings && done && left && seconds) {
      progress_ = ScanProgress{settings->baud, settings->frame, settings->unit, *done, *left, *seconds};
      if (phase_ == ScanPhase::kStarting) phase_ = ScanPhase::kRunning;
      return;
    }
  } else if (kind == "found") {
    const auto settings = SettingsOf(line);
    if (settings) {
      found_.push_back({settings->baud, settings->frame, settings->unit, Text(line, "identification").value_or("")});
      if (phase_ == ScanPhase::kStarting) phase_ = ScanPhase::kRunning;
      return;
    }
  } else if (kind == "done") {
    // A missing or empty error means a normal end. A failure keeps the progress as it was, so
    // Percent still tells how far the scan got.
    if (const auto error = Text(line, "error"); error && !error->empty()) {
      Fail(platform::CallOutcome::kAnswered, *error, false);
      return;
    }
    phase_ = ScanPhase::kFinished;
    if (progress_) {
      // The probes left were an upper bound, so the rest is counted as done: 120 done and 7290
      // left become 7410 and 0, and Percent gives 100.
      progress_->done += progress_->left;
      progress_->left = 0;
      progress_->seconds_left = 0;
    }
    return;
  }
  ++unread_;
}

void ScanModel::StreamEnded(const platform::CallResult& result) {
  // Usually the "done" line has already settled the outcome, or the operator has stopped the scan;
  // the channel's result must not replace that.
  if (phase_ == ScanPhase::kFinished || phase_ == ScanPhase::kFailed || phase_ == ScanPhase::kStopped) return;
  using platform::CallOutcome;
  if (result.outcome == CallOutcome::kAnswered && !result.answer.Ok()) {
    Fail(CallOutcome::kAnswered, result.answer.Failure().message, true);
  } else if (result.outcome == CallOutcome::kNotRunning || result.outcome == CallOutcome::kAccessDenied) {
    Fail(result.outcome, result.message, true);
  } else if (result.outcome == CallOutcome::kFailed) {
    Fail(CallOutcome::kFailed, result.message, false);
  } else {
    // The stream closed with a good answer but no "done" line came, so the scan cannot count as
    // finished.
    Fail(CallOutcome::kFailed, "сервис закончил поиск, не сообщив его итога", false);
  }
}

void ScanModel::Stopped() {
  // Leaves a finish or failure that came before the stop as it is.
  if (Active()) phase_ = ScanPhase::kStopped;
}

int ScanModel::Percent() const {
  // No progress line may ever have come, so a finished scan needs its 100 from the phase.
  if (!progress_) return phase_ == ScanPhase::kFinished ? 100 : 0;
  const std::uint64_t total = progress_->done + progress_->left;
  // Also keeps the division below from a zero total.
  if (total == 0 || progress_->left == 0) return 100;
  // Never 100 while something is left.
  return static_cast<int>(std::min<std::uint64_t>(progress_->done * 100 / total, 99));
}

void ScanModel::Fail(platform::CallOutcome outcome, std::string why, bool refused) {
  phase_ = ScanPhase::kFailed;
  failure_ = std::move(why);
  refused_ = refused;
  failed_outcome_ = outcome;
}

ChosenLine TargetWithScanFind(std::string_view target, const ScanFind& found) {
  LineChoice speed;
  speed.what = LineChoice::What::kBaud;
  speed.baud = found.baud;
  ChosenLine with_speed = ApplyLineChoice(target, speed);
  // A speed that could not be written ends it here, with that outcome for the caller.
  if (with_speed.outcome != ChosenLine::Outcome::kWritten) return with_speed;
  LineChoice frame;
  frame.what = LineChoice::What::kFrame;
  frame.frame = found.frame;
  // Built on the target that already has the speed; starting from the original one would lose it.
  return ApplyLineChoice(with_speed.target, frame);
}

}  // namespace ostrel::configurator
