// Keeps a flood of one line (a client that connects and resets in a loop)
// from filling the disk. Of the lines with the same text, time stamp aside,
// at most kLinesPerSecond go out in a second; the rest are counted, and once
// that second is over one line says how many were left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel {

class LogRepeats {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLinesPerSecond = 3;

  struct LeftOut {
    std::string text;
    std::uint64_t count;
  };

  // Ends the current second if it is over, and returns what it left out,
  // each text once, in the order of their first lines.
  std::vector<LeftOut> TakeLeftOut(Clock::time_point now);
  // The same at once, for a log that is closing.
  std::vector<LeftOut> EndSecond();
  // Whether a line with this text goes out now; call TakeLeftOut first.
  bool Admit(const std::string& text, Clock::time_point now);

 private:
  struct Counts {
    std::size_t order;
    int written;
    std::uint64_t left_out;
  };

  Clock::time_point second_start_{};
  bool counting_ = false;
  // Only the texts of the current second: the map never outgrows one second.
  std::unordered_map<std::string, Counts> counts_;
};

}  // namespace ostrel
