/*
 * Translates requests and answers between their C++ types and single lines of JSON, for both ends
 * of the control channel. Each line carries the protocol version, and both readers check it before
 * they look at the rest, so a peer of another version gets a clear message. Parsing throws nothing
 * on bad JSON: problems come back as an Error, a failed Answer or a text.
 */
#include "control/protocol.h"

#include <array>
#include <utility>

namespace ostrel::control {

namespace {

using nlohmann::json;

// Used in both directions, so each code and each text may appear only once. A code added to
// ErrorCode needs a row here, or it is sent as "failed".
constexpr std::array<std::pair<ErrorCode, std::string_view>, 8> kErrorCodes{{
    {ErrorCode::kMalformed, "malformed"},
    {ErrorCode::kTooLong, "too-long"},
    {ErrorCode::kUnknownVersion, "unknown-version"},
    {ErrorCode::kUnknownRequest, "unknown-request"},
    {ErrorCode::kAccessDenied, "access-denied"},
    {ErrorCode::kBusy, "busy"},
    {ErrorCode::kFailed, "failed"},
    {ErrorCode::kTableUnreadable, "table-unreadable"},
}};

constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kRequestKey = "request";
constexpr std::string_view kResultKey = "result";
constexpr std::string_view kErrorKey = "error";

// An indent of -1 keeps the object on one line, and JSON escapes newlines inside strings, so the
// one added here is the only one and marks the end of the message.
std::string Line(const json& object) {
  // Replacing bad UTF-8 keeps one odd byte in a table from costing the answer.
  std::string text = object.dump(-1, ' ', false, json::error_handler_t::replace);
  text += '\n';
  return text;
}

// The version a peer wrote, if it wrote a whole number.
std::optional<std::int64_t> VersionOf(const json& object) {
  // 1 is accepted; 1.0 and "1" are not, being a float and a string.
  const auto it = object.find(kVersionKey);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// Whether the JSON text opens more than depth arrays and objects inside
// each other, judged before it is parsed. Brackets inside strings do not
// count; text that is not JSON is the parser's to refuse.
bool NestedDeeperThan(std::string_view text, int depth) {
  int open = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that the quote in \" does not end the string and expose
      // brackets behind it to the count.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With depth 2, [[],[]] passes because open falls back to 1 between the inner arrays, while
      // [[[ is refused at its third bracket.
      if (++open > depth) return true;
    } else if (c == ']' || c == '}') {
      --open;
    }
  }
  return false;
}

}  // namespace

std::string_view ErrorCodeText(ErrorCode code) {
  for (const auto& [c, text] : kErrorCodes) {
    if (c == code) return text;
  }
  return "failed";
}

std::optional<ErrorCode> ErrorCodeFromText(std::string_view text) {
  for (const auto& [c, t] : kErrorCodes) {
    if (t == text) return c;
  }
  return std::nullopt;
}

std::variant<Request, Error> ParseRequest(std::string_view line) {
  // Checked before parsing, so an oversized line costs no parsing work.
  if (line.size() > kMaxRequestBytes) return Error{ErrorCode::kTooLong, "the request is longer than its limit"};
  json object = json::parse(line, nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    return Error{ErrorCode::kMalformed, "the request is not a JSON object"};
  }
  const auto version = VersionOf(object);
  if (!version) return Error{ErrorCode::kMalformed, "the request has no whole-number \"version\""};
  if (*version != kProtocolVersion) {
    return Error{ErrorCode::kUnknownVersion, "this service speaks version " + std::to_string(kProtocolVersion) +
                                                 " of the protocol, not " + std::to_string(*version)};
  }
  const auto verb = object.find(kRequestKey);
  if (verb == object.end() || !verb->is_string()) {
    return Error{ErrorCode::kMalformed, "the request has no \"request\" text"};
  }
  Request request{verb->get<std::string>()};
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Any other key becomes an option, unknown ones included; judging them is left to whoever
    // handles the verb.
    if (it.key() != kVersionKey && it.key() != kRequestKey) request.options[it.key()] = std::move(it.value());
  }
  return request;
}

std::string EncodeRequest(const Request& request) {
  json object = request.options.is_object() ? request.options : json::object();
  // Version and verb are written after the options are copied, so an option with either name is
  // overwritten and cannot change the request.
  object[kVersionKey] = kProtocolVersion;
  object[kRequestKey] = request.verb;
  return Line(object);
}

std::string EncodeAnswer(const Answer& answer) {
  json object = json::object();
  object[kVersionKey] = kProtocolVersion;
  if (answer.Ok()) {
    object[kResultKey] = answer.Result();
  } else {
    object[kErrorKey] = {{"code", ErrorCodeText(answer.Failure().code)}, {"message", answer.Failure().message}};
  }
  return Line(object);
}

// The text alternative means the line could not be understood at all; an error reported by the
// service, or a version other than ours, is a failed Answer. AnswerLine relies on this split to
// tell a failed call from an answered one.
std::variant<Answer, std::string> ReadAnswer(std::string_view line) {
  if (NestedDeeperThan(line, kMaxAnswerDepth)) {
    return "the service's answer nests deeper than " + std::to_string(kMaxAnswerDepth) + " levels";
  }
  const json object = json::parse(line, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::string("the service's answer is not a JSON object");
  const auto version = VersionOf(object);
  if (!version) return std::string("the service's answer has no \"version\"");
  if (*version != kProtocolVersion) {
    return Answer::Failure(ErrorCode::kUnknownVersion,
                           "the service speaks version " + std::to_string(*version) +
                               " of the protocol; this program speaks " + std::to_string(kProtocolVersion));
  }
  // An error is looked for before a result, so it wins if both are there. Its parts are optional:
  // an unknown code reads as kFailed, and a missing message keeps the general one, so a garbled
  // error is still an error.
  if (const auto error = object.find(kErrorKey); error != object.end()) {
    std::string message = "the service gave an error";
    ErrorCode code = ErrorCode::kFailed;
    if (error->is_object()) {
      if (const auto m = error->find("message"); m != error->end() && m->is_string()) message = m->get<std::string>();
      if (const auto c = error->find("code"); c != error->end() && c->is_string()) {
        code = ErrorCodeFromText(c->get<std::string>()).value_or(ErrorCode::kFailed);
      }
    }
    return Answer::Failure(code, std::move(message));
  }
  const auto result = object.find(kResultKey);
  if (result == object.end()) return std::string("the service's answer holds no result");
  return Answer::Result(*result);
}

// For callers that want a single type: an unreadable line becomes a kMalformed failure, which then
// looks the same as one the service sent.
Answer ParseAnswer(std::string_view line) {
  auto read = ReadAnswer(line);
  if (auto* unreadable = std::get_if<std::string>(&read)) return Answer::Failure(ErrorCode::kMalformed, *unreadable);
  return std::get<Answer>(std::move(read));
}

}  // namespace ostrel::control
