// The control channel's protocol. A client and the service exchange JSON
// objects, one per line ("\n" ends each; JSON text never holds a raw line
// break). Both carry the version of the protocol they speak, since the
// configurators are separate programs and may be of another version.
//
//   request: {"version":1,"request":"status"}
//   answer:  {"version":1,"result":{...}}
//            {"version":1,"error":{"code":"unknown-version","message":"..."}}
//
// A client sends one request and reads its answer before it sends the next.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ostrel::control {

inline constexpr int kProtocolVersion = 1;
// A request is a verb and a few options: anything longer is not one of ours.
inline constexpr std::size_t kMaxRequestBytes = 4096;

// Why a request gets an error answer. The code goes out as text, so that a
// client of another version still understands what it knows.
enum class ErrorCode {
  kMalformed,       // not a JSON object, or a field of the wrong type
  kTooLong,         // longer than kMaxRequestBytes
  kUnknownVersion,  // a protocol version this service does not speak
  kUnknownRequest,  // a verb this service does not know
  kAccessDenied,    // the caller may not use the channel
  kBusy,            // every connection the channel allows is taken
  kFailed,          // the request was understood and failed
  kTableUnreadable,  // a reload found no table it could read; nothing changed
};

std::string_view ErrorCodeText(ErrorCode code);
std::optional<ErrorCode> ErrorCodeFromText(std::string_view text);

struct Request {
  std::string verb;  // "status", ...
  nlohmann::json options = nlohmann::json::object();
};

struct Error {
  ErrorCode code;
  std::string message;
};

// A result (any JSON value) or an error.
struct Answer {
  std::variant<nlohmann::json, Error> body;

  static Answer Result(nlohmann::json result) { return {std::move(result)}; }
  static Answer Failure(ErrorCode code, std::string message) { return {Error{code, std::move(message)}}; }
  bool Ok() const { return std::holds_alternative<nlohmann::json>(body); }
  const nlohmann::json& Result() const { return std::get<nlohmann::json>(body); }
  const Error& Failure() const { return std::get<Error>(body); }
};

// One line of the wire, without its "\n". Never throws.
std::variant<Request, Error> ParseRequest(std::string_view line);
// The line to send, "\n" included.
std::string EncodeRequest(const Request& request);

// The line to send, "\n" included. Texts that are not valid UTF-8 (a port
// name from the table) go out with U+FFFD in place of the bad bytes.
std::string EncodeAnswer(const Answer& answer);

// No answer of the service nests deeper than a few levels; whoever sends a
// deeper one is not the service, and a value nested without end costs a
// client its stack wherever it is copied or printed.
inline constexpr int kMaxAnswerDepth = 32;
// A line received by a client, without its "\n": the answer (an error
// answer for a newer protocol, which the service may still word), or why
// it is none (no JSON object, nested too deep). Never throws.
std::variant<Answer, std::string> ReadAnswer(std::string_view line);
// As ReadAnswer, with an answer that cannot be read as an error answer.
Answer ParseAnswer(std::string_view line);

}  // namespace ostrel::control
