#include "control/answer_line.h"

namespace ostrel::platform {

namespace {

// A status of thousands of entries and clients stays far below this; a
// channel that sends more is not the service.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024 * 1024;

}  // namespace

AnswerLine::State AnswerLine::Add(std::string_view bytes) {
  const auto end = bytes.find('\n');
  text_.append(bytes.substr(0, end));
  if (end != std::string_view::npos) return State::kWhole;
  return text_.size() > kMaxAnswerBytes ? State::kTooLong : State::kPartial;
}

CallResult AnswerLine::Result() const {
  auto read = control::ReadAnswer(text_);
  if (auto* unreadable = std::get_if<std::string>(&read)) {
    return {CallOutcome::kFailed, {}, "the answer cannot be read: " + *unreadable};
  }
  CallResult result{CallOutcome::kAnswered, std::get<control::Answer>(std::move(read)), {}};
  if (!result.answer.Ok() && result.answer.Failure().code == control::ErrorCode::kAccessDenied) {
    result.outcome = CallOutcome::kAccessDenied;
    result.message = "access denied: " + result.answer.Failure().message;
  }
  return result;
}

}  // namespace ostrel::platform
