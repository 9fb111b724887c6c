// Which lines about one address go out: at most one a minute for each
// address, so that a client refused in a loop leaves one line a minute, not
// one a connection. The table of addresses is bounded: once it holds
// kAddresses seen within the minute, further addresses are let through and
// the log's own flood rule (log_repeats.h) keeps them in check.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace ostrel {

class OnceAMinute {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kAddresses = 256;
  static constexpr Clock::duration kPeriod = std::chrono::minutes(1);

  // Whether a line about address goes out now.
  bool Admit(const std::string& address, Clock::time_point now);

 private:
  std::unordered_map<std::string, Clock::time_point> last_;
};

}  // namespace ostrel
