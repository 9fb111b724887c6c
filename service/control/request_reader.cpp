#include "control/request_reader.h"

#include <algorithm>

namespace ostrel::control {

namespace {

// A line and its "\n" may take this much; one more byte without a line break
// is proof that the request is too long.
constexpr std::size_t kMaxHeld = kMaxRequestBytes + 1;

}  // namespace

std::size_t RequestReader::Feed(std::span<const char> bytes) {
  const std::size_t room = kMaxHeld - std::min(buffer_.size(), kMaxHeld);
  const std::size_t taken = std::min(room, bytes.size());
  buffer_.append(bytes.data(), taken);
  return taken;
}

RequestReader::Next RequestReader::Take() {
  const auto end = buffer_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    if (buffer_.size() > kMaxRequestBytes) {
      return Fatal{Error{ErrorCode::kTooLong, "the request is longer than " + std::to_string(kMaxRequestBytes) +
                                                  " bytes"}};
    }
    return NeedMore{};
  }
  std::string_view line(buffer_.data(), end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto parsed = ParseRequest(line);
  buffer_.erase(0, end + 1);
  scanned_ = 0;
  if (auto* request = std::get_if<Request>(&parsed)) return std::move(*request);
  return std::get<Error>(parsed);
}

}  // namespace ostrel::control
