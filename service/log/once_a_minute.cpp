#include "log/once_a_minute.h"

#include <iterator>

namespace ostrel {

bool OnceAMinute::Admit(const std::string& address, Clock::time_point now) {
  if (const auto it = last_.find(address); it != last_.end()) {
    if (now - it->second < kPeriod) return false;
    it->second = now;
    return true;
  }
  if (last_.size() >= kAddresses) {
    std::erase_if(last_, [now](const auto& seen) { return now - seen.second >= kPeriod; });
  }
  if (last_.size() < kAddresses) last_.emplace(address, now);
  return true;
}

}  // namespace ostrel
