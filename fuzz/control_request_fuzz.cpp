// The control channel's request reader, fed any bytes in pieces of any size:
// it never holds more than one request, every request it gives survives a
// trip through the encoder, and every answer to it is one line that a client
// reads back.
#include "control/protocol.h"
#include "control/request_reader.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace {

using namespace ostrel::control;

void CheckAnswerIsOneLine(const Answer& answer) {
  const std::string line = EncodeAnswer(answer);
  FUZZ_CHECK(!line.empty() && line.back() == '\n');
  FUZZ_CHECK(line.find('\n') == line.size() - 1);
  const Answer back = ParseAnswer(std::string_view(line).substr(0, line.size() - 1));
  FUZZ_CHECK(back.Ok() == answer.Ok());
}

void CheckRequest(const Request& request) {
  std::string line = EncodeRequest(request);
  FUZZ_CHECK(line.find('\n') == line.size() - 1);
  line.pop_back();
  const auto again = ParseRequest(line);
  // Encoding replaces text that is not UTF-8, which parsing never lets in.
  FUZZ_CHECK(std::holds_alternative<Request>(again));
  FUZZ_CHECK(std::get<Request>(again).verb == request.verb);
  FUZZ_CHECK(std::get<Request>(again).options == request.options);
  CheckAnswerIsOneLine(Answer::Failure(ErrorCode::kUnknownRequest, request.verb));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says how the rest arrives: in pieces of 1 to 256 bytes.
  const std::size_t piece = std::size_t{data[0]} + 1;
  const std::span<const char> bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  RequestReader reader;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto part = bytes.subspan(at, std::min(piece, bytes.size() - at));
    const std::size_t taken = reader.Feed(part);
    FUZZ_CHECK(taken <= part.size());
    FUZZ_CHECK(reader.Held() <= kMaxRequestBytes + 1);
    at += taken;
    for (;;) {
      auto next = reader.Take();
      FUZZ_CHECK(reader.Held() <= kMaxRequestBytes + 1);
      if (std::holds_alternative<RequestReader::NeedMore>(next)) break;
      if (auto* request = std::get_if<Request>(&next)) CheckRequest(*request);
      if (auto* error = std::get_if<Error>(&next)) {
        FUZZ_CHECK(!error->message.empty());
        CheckAnswerIsOneLine(Answer{*error});
      }
      if (auto* fatal = std::get_if<RequestReader::Fatal>(&next)) {
        FUZZ_CHECK(fatal->error.code == ErrorCode::kTooLong);
        CheckAnswerIsOneLine(Answer{fatal->error});
        return 0;
      }
    }
    // A reader that takes nothing holds a whole line or a fatal one: Take
    // above has dealt with both.
    FUZZ_CHECK(taken > 0 || part.empty());
  }
  return 0;
}
