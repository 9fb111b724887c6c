#include "control/stream_lines.h"

#include "control/answer_line.h"

namespace ostrel::platform {

namespace {

// No event of the trace comes near this; a channel that sends more without
// a line break is not the service.
constexpr std::size_t kMaxStreamLine = 1024 * 1024;

}  // namespace

bool StreamLines::Add(std::string_view bytes) {
  text_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    const auto end = text_.find('\n', start);
    if (end == std::string::npos) break;
    const std::string_view line(text_.data() + start, end - start);
    start = end + 1;
    if (!answer_) {
      AnswerLine first;
      first.Add(line);
      first.Add("\n");
      answer_ = first.Result();
      if (answer_->outcome != CallOutcome::kAnswered || !answer_->answer.Ok()) return false;
      continue;
    }
    on_line_(line);
  }
  text_.erase(0, start);
  if (text_.size() > kMaxStreamLine) {
    too_long_ = true;
    return false;
  }
  return true;
}

CallResult StreamLines::Result() const {
  if (too_long_) return {CallOutcome::kFailed, {}, "the service sent a line too long to be one of its own"};
  if (answer_) return *answer_;
  return {CallOutcome::kFailed, {}, "the service closed the channel without an answer"};
}

}  // namespace ostrel::platform
