/*
 * Feeds LogRepeats made-up times in place of a running clock and checks which lines it admits and
 * which counts it hands over. Admit says yes to the first few lines of a text in a second and
 * counts the rest. TakeLeftOut gives those counts once the second is over, EndSecond gives them at
 * once, and either way a count is given a single time.
 */
#include "log/log_repeats.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using Clock = LogRepeats::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1000s;

std::vector<std::pair<std::string, std::uint64_t>> Flat(const std::vector<LogRepeats::LeftOut>& left_out) {
  std::vector<std::pair<std::string, std::uint64_t>> flat;
  for (const auto& item : left_out) flat.emplace_back(item.text, item.count);
  return flat;
}

TEST(LogRepeats, AFewLinesOfATextPerSecondThenOneCount) {
  LogRepeats repeats;
  int admitted = 0;
  // The last call comes at 999 * 900 us = 899.1 ms, so the whole flood falls into one second.
  for (int i = 0; i < 1000; ++i) admitted += repeats.Admit("reset", t0 + i * 900us);
  EXPECT_EQ(admitted, LogRepeats::kLinesPerSecond);
  EXPECT_TRUE(repeats.TakeLeftOut(t0 + 999ms).empty()) << "the second is not over";
  EXPECT_EQ(Flat(repeats.TakeLeftOut(t0 + 1s)), (decltype(Flat({})){{"reset", 1000 - LogRepeats::kLinesPerSecond}}));
  EXPECT_TRUE(repeats.TakeLeftOut(t0 + 5s).empty()) << "each count is given once";
  EXPECT_TRUE(repeats.Admit("reset", t0 + 5s)) << "a new second writes again";
}

TEST(LogRepeats, TextsAreCountedApartAndReportedInTheOrderTheyCame) {
  LogRepeats repeats;
  for (int i = 0; i < 10; ++i) {
    for (const char* text : {"b", "a", "c"}) repeats.Admit(text, t0 + i * 1ms);
  }
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(repeats.Admit("once " + std::to_string(i), t0 + 20ms));
  // Ten lines of each text less the three admitted leave 7. The "once" texts lost nothing and so
  // are not listed.
  EXPECT_EQ(Flat(repeats.TakeLeftOut(t0 + 1500ms)), (decltype(Flat({})){{"b", 7}, {"a", 7}, {"c", 7}}));
}

TEST(LogRepeats, EndingTheSecondEarlyGivesItsCountsAtOnce) {
  LogRepeats repeats;
  for (int i = 0; i < 5; ++i) repeats.Admit("x", t0);
  EXPECT_EQ(Flat(repeats.EndSecond()), (decltype(Flat({})){{"x", 2}}));
  EXPECT_TRUE(repeats.EndSecond().empty());
  EXPECT_TRUE(repeats.Admit("x", t0 + 1ms));
}

TEST(LogRepeats, LinesWithinTheLimitLeaveNothingOut) {
  LogRepeats repeats;
  for (int second = 0; second < 5; ++second) {
    EXPECT_TRUE(repeats.TakeLeftOut(t0 + second * 1s).empty());
    for (int i = 0; i < LogRepeats::kLinesPerSecond; ++i) EXPECT_TRUE(repeats.Admit("steady", t0 + second * 1s));
  }
}

}  // namespace
}  // namespace ostrel
