#include "modbus/answer_match.h"

#include "modbus/adu.h"

#include <algorithm>
#include <cstddef>

namespace ostrel::modbus {

namespace {

std::uint16_t Word(std::span<const std::uint8_t> pdu, std::size_t at) {
  return static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

// The answer is the function code, a byte count of count, and as many bytes.
bool CountedAnswer(std::span<const std::uint8_t> answer, std::size_t count) {
  return answer.size() >= 2 && answer[1] == count && answer.size() == 2 + count;
}

// The answer repeats the request's first n bytes, and is that long.
bool Echo(std::span<const std::uint8_t> request, std::span<const std::uint8_t> answer, std::size_t n) {
  return request.size() >= n && answer.size() == n && std::equal(answer.begin(), answer.end(), request.begin());
}

// FC 20: each sub-request of 7 bytes (reference type, file, record, length)
// is answered by a length byte, the reference type and its registers.
std::size_t FileRecordAnswerSize(std::span<const std::uint8_t> request) {
  std::size_t total = 0;
  for (std::size_t at = 2; at + 7 <= request.size(); at += 7) total += 2 + 2 * std::size_t{Word(request, at + 5)};
  return total;
}

}  // namespace

bool AnswerMatches(std::span<const std::uint8_t> request, std::span<const std::uint8_t> answer) {
  if (request.empty() || answer.empty()) return false;
  const std::uint8_t function = request[0];
  if (answer[0] == (function | kExceptionBit)) return answer.size() == 2;
  if (answer[0] != function) return false;
  switch (function) {
    case 1: case 2:
      return request.size() >= 5 && CountedAnswer(answer, (Word(request, 3) + 7u) / 8);
    case 3: case 4:
      return request.size() >= 5 && CountedAnswer(answer, 2u * Word(request, 3));
    case 23:
      return request.size() >= 5 && CountedAnswer(answer, 2u * Word(request, 3));
    case 5: case 6: case 15: case 16:
      return Echo(request, answer, 5);
    case 21:
      return Echo(request, answer, request.size());
    case 22:
      return Echo(request, answer, 7);
    case 8:
      return request.size() >= 3 && answer.size() >= 3 && answer[1] == request[1] && answer[2] == request[2];
    case 20:
      return CountedAnswer(answer, FileRecordAnswerSize(request));
    case 24: {
      if (answer.size() < 5) return false;
      const std::size_t count = Word(answer, 3);
      return count <= 31 && std::size_t{Word(answer, 1)} == 2 + 2 * count && answer.size() == 3 + std::size_t{Word(answer, 1)};
    }
    case 43:
      if (request.size() >= 3 && request[1] == 14) {
        return answer.size() >= 3 && answer[1] == 14 && answer[2] == request[2];
      }
      return true;
    default:
      return true;
  }
}

}  // namespace ostrel::modbus
