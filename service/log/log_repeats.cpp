#include "log_repeats.h"

#include <algorithm>

namespace ostrel {

std::vector<LogRepeats::LeftOut> LogRepeats::TakeLeftOut(Clock::time_point now) {
  if (!counting_ || now - second_start_ < std::chrono::seconds(1)) return {};
  return EndSecond();
}

std::vector<LogRepeats::LeftOut> LogRepeats::EndSecond() {
  std::vector<LeftOut> left_out;
  std::vector<std::pair<std::size_t, LeftOut>> ordered;
  for (auto& [text, counts] : counts_) {
    if (counts.left_out > 0) ordered.push_back({counts.order, {text, counts.left_out}});
  }
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, item] : ordered) left_out.push_back(std::move(item));
  counts_.clear();
  counting_ = false;
  return left_out;
}

bool LogRepeats::Admit(const std::string& text, Clock::time_point now) {
  if (!counting_) {
    second_start_ = now;
    counting_ = true;
  }
  auto [it, added] = counts_.try_emplace(text, Counts{counts_.size(), 0, 0});
  Counts& counts = it->second;
  if (counts.written < kLinesPerSecond) {
    ++counts.written;
    return true;
  }
  ++counts.left_out;
  return false;
}

}  // namespace ostrel
