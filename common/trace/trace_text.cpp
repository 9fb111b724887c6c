#include "trace/trace_text.h"

#include "modbus/functions.h"
#include "trace/modbus_words.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <variant>

namespace ostrel::trace {

namespace {

std::string TimeOfDay(std::int64_t time_us, bool utc) {
  const auto seconds = static_cast<std::time_t>(time_us >= 0 ? time_us / 1'000'000 : (time_us - 999'999) / 1'000'000);
  const auto micros = static_cast<long>(time_us - static_cast<std::int64_t>(seconds) * 1'000'000);
  std::tm parts{};
#if defined(_WIN32)
  utc ? gmtime_s(&parts, &seconds) : localtime_s(&parts, &seconds);
#else
  utc ? gmtime_r(&seconds, &parts) : localtime_r(&seconds, &parts);
#endif
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06ld", parts.tm_hour, parts.tm_min, parts.tm_sec, micros);
  return text;
}

std::string Address(const Endpoint& endpoint) { return endpoint.address + ":" + std::to_string(endpoint.port); }

std::string Count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "5 bytes: 48 65 6c 6c 6f |Hello|", the first `shown` of them.
std::string ShownBytes(const Bytes& bytes, std::uint64_t size, std::size_t shown) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = Count(size, "byte", "bytes");
  if (bytes.empty()) return text;
  const std::size_t n = std::min(bytes.size(), shown);
  std::string hex, printable;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) hex += ' ';
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
    printable += bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '.';
  }
  text += ": " + hex + " |" + printable + "|";
  if (size > n) text += " and " + Count(size - n, "byte", "bytes") + " more";
  return text;
}

std::string Milliseconds(std::uint32_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%03u ms", us / 1000, us % 1000);
  return text;
}

std::string OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kAnswered: return {};
    case Outcome::kTimeout: return "no answer in time";
    case Outcome::kBroadcast: return "broadcast, no answer expected";
    case Outcome::kQuarantined: return "answered at once: the unit is quarantined";
    case Outcome::kFailedFast: return "answered at once: the line's device is away";
    case Outcome::kRefused: return "refused: the line does not serve this unit";
    case Outcome::kReplaced: return "replaced by the master's next request";
    case Outcome::kSuperseded: return "answer dropped: the master had asked again";
    case Outcome::kDropped: return "dropped: the master went before it was sent";
    case Outcome::kOrphaned: return "answer dropped: the master had gone";
  }
  return {};
}

std::string Text(const Chunk& chunk, const TextOptions& options) {
  std::string text = chunk.direction == Direction::kIn ? "in from " : "out from ";
  text += chunk.client ? Address(*chunk.client) : "the line";
  return text + ", " + ShownBytes(chunk.bytes, chunk.size.value_or(chunk.bytes.size()), options.bytes_shown);
}

std::string Text(const Transaction& t) {
  std::string text = "master " + Address(t.master) + " unit " + std::to_string(t.unit) + ": " + DescribeRequest(t.request);
  // Whatever the master was given, the slave's answer or the gateway's own.
  if (!t.answer.empty()) text += " -> " + DescribeAnswer(t.request, t.answer);
  const bool went_out = t.outcome == Outcome::kAnswered || t.outcome == Outcome::kTimeout ||
                        t.outcome == Outcome::kBroadcast || t.outcome == Outcome::kSuperseded ||
                        t.outcome == Outcome::kOrphaned;
  if (went_out) text += "; " + Milliseconds(t.line_us) + " on the line";
  if (t.queued_us > 0) text += ", " + Milliseconds(t.queued_us) + " queued";
  if (t.retries > 0) text += ", " + std::string("retried ") + Count(t.retries, "time", "times");
  if (const std::string outcome = OutcomeText(t.outcome); !outcome.empty()) text += (went_out ? ", " : "; ") + outcome;
  return text;
}

std::string Text(const LineNote& note, const TextOptions& options) {
  return std::string("line: ") + (note.what == LineNoteKind::kNoise ? "noise" : "stale answer dropped") + ", " +
         ShownBytes(note.bytes, note.bytes.size(), options.bytes_shown);
}

}  // namespace

std::string FormatEvent(const Event& event, const TextOptions& options) {
  std::string text = TimeOfDay(event.time_us, options.utc) + " ";
  if (const auto* missed = std::get_if<Missed>(&event.body)) {
    return text + "missed " + Count(missed->count, "event", "events") + ": this reader fell behind";
  }
  text += "entry " + std::to_string(event.entry) + " port " + std::to_string(event.port) + " ";
  if (const auto* chunk = std::get_if<Chunk>(&event.body)) return text + Text(*chunk, options);
  if (const auto* transaction = std::get_if<Transaction>(&event.body)) return text + Text(*transaction);
  return text + Text(std::get<LineNote>(event.body), options);
}

bool IsWrite(const Event& event) {
  const auto* t = std::get_if<Transaction>(&event.body);
  return t != nullptr && !modbus::IsRead(t->request);
}

}  // namespace ostrel::trace
