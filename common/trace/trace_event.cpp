#include "trace/trace_event.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ostrel::trace {

namespace {

using nlohmann::json;

constexpr std::array<std::pair<Outcome, std::string_view>, 10> kOutcomes = {{
    {Outcome::kAnswered, "answered"},
    {Outcome::kTimeout, "timeout"},
    {Outcome::kBroadcast, "broadcast"},
    {Outcome::kQuarantined, "quarantined"},
    {Outcome::kFailedFast, "failed_fast"},
    {Outcome::kRefused, "refused"},
    {Outcome::kReplaced, "replaced"},
    {Outcome::kSuperseded, "superseded"},
    {Outcome::kDropped, "dropped"},
    {Outcome::kOrphaned, "orphaned"},
}};

std::string Hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

// A field that is missing or malformed: what is wrong, named after the field.
struct BadField : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const json& Required(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) throw BadField(std::string("no \"") + name + "\"");
  return *it;
}

template <typename T>
T Unsigned(const json& value, const char* name, std::uint64_t highest = std::numeric_limits<T>::max()) {
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    throw BadField(std::string("\"") + name + "\" is no count");
  }
  const auto n = value.get<std::uint64_t>();
  if (n > highest) throw BadField(std::string("\"") + name + "\" is out of range");
  return static_cast<T>(n);
}

template <typename T>
T RequiredUnsigned(const json& object, const char* name, std::uint64_t highest = std::numeric_limits<T>::max()) {
  return Unsigned<T>(Required(object, name), name, highest);
}

template <typename T>
T OptionalUnsigned(const json& object, const char* name, T absent) {
  const auto it = object.find(name);
  return it == object.end() ? absent : Unsigned<T>(*it, name);
}

const std::string& RequiredText(const json& object, const char* name) {
  const json& value = Required(object, name);
  if (!value.is_string()) throw BadField(std::string("\"") + name + "\" is no text");
  return value.get_ref<const std::string&>();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Bytes HexBytes(const json& object, const char* name) {
  const std::string& text = RequiredText(object, name);
  if (text.size() % 2 != 0) throw BadField(std::string("\"") + name + "\" has an odd number of hex digits");
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) throw BadField(std::string("\"") + name + "\" is no hex");
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

Endpoint RequiredEndpoint(const json& object, const char* address, const char* port) {
  return {RequiredText(object, address), RequiredUnsigned<std::uint16_t>(object, port)};
}

json EncodeBody(const Chunk& chunk) {
  json out = {{"kind", "chunk"}, {"dir", chunk.direction == Direction::kIn ? "in" : "out"}};
  if (chunk.client) {
    out["client"] = chunk.client->address;
    out["client_port"] = chunk.client->port;
  }
  out["bytes"] = Hex(chunk.bytes);
  if (chunk.size) out["size"] = *chunk.size;
  return out;
}

json EncodeBody(const Transaction& t) {
  json out = {{"kind", "transaction"},
              {"framing", t.framing == ModbusMode::kTcp ? "tcp" : "rtu"},
              {"master", t.master.address},
              {"master_port", t.master.port}};
  if (t.framing == ModbusMode::kTcp) out["tid"] = t.transaction_id;
  out["unit"] = t.unit;
  out["request"] = Hex(t.request);
  if (!t.answer.empty()) out["answer"] = Hex(t.answer);
  out["queued_us"] = t.queued_us;
  out["line_us"] = t.line_us;
  out["retries"] = t.retries;
  out["outcome"] = OutcomeName(t.outcome);
  return out;
}

json EncodeBody(const LineNote& note) {
  return {{"kind", "line"}, {"what", note.what == LineNoteKind::kNoise ? "noise" : "stale"}, {"bytes", Hex(note.bytes)}};
}

json EncodeBody(const Missed& missed) { return {{"kind", "missed"}, {"count", missed.count}}; }

Chunk DecodeChunk(const json& in) {
  Chunk chunk;
  const std::string& dir = RequiredText(in, "dir");
  if (dir != "in" && dir != "out") throw BadField("\"dir\" is neither in nor out");
  chunk.direction = dir == "in" ? Direction::kIn : Direction::kOut;
  if (in.contains("client")) chunk.client = RequiredEndpoint(in, "client", "client_port");
  chunk.bytes = HexBytes(in, "bytes");
  if (in.contains("size")) {
    chunk.size = RequiredUnsigned<std::uint64_t>(in, "size");
    if (*chunk.size < chunk.bytes.size()) throw BadField("\"size\" is less than the bytes carried");
  }
  return chunk;
}

Transaction DecodeTransaction(const json& in) {
  Transaction t;
  const std::string& framing = RequiredText(in, "framing");
  if (framing != "tcp" && framing != "rtu") throw BadField("\"framing\" is neither tcp nor rtu");
  t.framing = framing == "tcp" ? ModbusMode::kTcp : ModbusMode::kRtu;
  t.master = RequiredEndpoint(in, "master", "master_port");
  t.transaction_id = OptionalUnsigned<std::uint16_t>(in, "tid", 0);
  t.unit = RequiredUnsigned<std::uint8_t>(in, "unit");
  t.request = HexBytes(in, "request");
  if (t.request.empty()) throw BadField("\"request\" is empty");
  if (in.contains("answer")) t.answer = HexBytes(in, "answer");
  t.queued_us = OptionalUnsigned<std::uint32_t>(in, "queued_us", 0);
  t.line_us = OptionalUnsigned<std::uint32_t>(in, "line_us", 0);
  t.retries = OptionalUnsigned<std::uint32_t>(in, "retries", 0);
  const std::string& outcome = RequiredText(in, "outcome");
  const auto* known = std::find_if(kOutcomes.begin(), kOutcomes.end(), [&](const auto& o) { return o.second == outcome; });
  if (known == kOutcomes.end()) throw BadField("unknown \"outcome\"");
  t.outcome = known->first;
  return t;
}

LineNote DecodeLineNote(const json& in) {
  LineNote note;
  const std::string& what = RequiredText(in, "what");
  if (what != "noise" && what != "stale") throw BadField("\"what\" is neither noise nor stale");
  note.what = what == "noise" ? LineNoteKind::kNoise : LineNoteKind::kStale;
  note.bytes = HexBytes(in, "bytes");
  return note;
}

}  // namespace

std::string_view OutcomeName(Outcome outcome) {
  for (const auto& [value, name] : kOutcomes) {
    if (value == outcome) return name;
  }
  return "?";
}

std::string EncodeEvent(const Event& event) {
  json out = {{"t", event.time_us}};
  if (!std::holds_alternative<Missed>(event.body)) {
    out["entry"] = event.entry;
    out["port"] = event.port;
  }
  out.update(std::visit([](const auto& body) { return EncodeBody(body); }, event.body));
  // Addresses and hex are ASCII; a peer's text could be anything.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Event> DecodeEvent(std::string_view line, std::string& error) {
  const json in = json::parse(line, nullptr, false);
  if (in.is_discarded() || !in.is_object()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  try {
    Event event;
    const json& t = Required(in, "t");
    if (!t.is_number_integer() || (t.is_number_unsigned() && t.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())) {
      throw BadField("\"t\" is no whole number of microseconds");
    }
    event.time_us = t.get<std::int64_t>();
    const std::string& kind = RequiredText(in, "kind");
    if (kind == "missed") {
      event.body = Missed{RequiredUnsigned<std::uint64_t>(in, "count")};
      return event;
    }
    event.entry = RequiredUnsigned<std::uint32_t>(in, "entry");
    if (event.entry == 0) throw BadField("\"entry\" is 0");
    event.port = RequiredUnsigned<std::uint16_t>(in, "port");
    if (kind == "chunk") {
      event.body = DecodeChunk(in);
    } else if (kind == "transaction") {
      event.body = DecodeTransaction(in);
    } else if (kind == "line") {
      event.body = DecodeLineNote(in);
    } else {
      throw BadField("unknown \"kind\"");
    }
    return event;
  } catch (const BadField& e) {
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace ostrel::trace
