#include "log/once_a_minute.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

TEST(OnceAMinuteTest, LetsOneLineAMinuteThroughForEachAddress) {
  OnceAMinute once;
  const auto t = OnceAMinute::Clock::time_point{} + 1h;
  EXPECT_TRUE(once.Admit("10.1.2.7", t));
  EXPECT_FALSE(once.Admit("10.1.2.7", t + 59s));
  EXPECT_TRUE(once.Admit("10.1.2.8", t + 59s));
  EXPECT_TRUE(once.Admit("10.1.2.7", t + 60s));
  EXPECT_FALSE(once.Admit("10.1.2.7", t + 61s));
}

TEST(OnceAMinuteTest, AFullTableLetsNewAddressesThroughAndForgetsTheOldOnesAfterAMinute) {
  OnceAMinute once;
  const auto t = OnceAMinute::Clock::time_point{} + 1h;
  for (std::size_t i = 0; i < OnceAMinute::kAddresses; ++i) EXPECT_TRUE(once.Admit("a" + std::to_string(i), t));
  // Not kept, so each of its lines goes out; the log's flood rule holds them.
  EXPECT_TRUE(once.Admit("stranger", t + 1s));
  EXPECT_TRUE(once.Admit("stranger", t + 2s));
  EXPECT_FALSE(once.Admit("a0", t + 2s));
  // A minute on, the old ones make room, and the stranger is kept.
  EXPECT_TRUE(once.Admit("stranger", t + 61s));
  EXPECT_FALSE(once.Admit("stranger", t + 62s));
}

}  // namespace
}  // namespace ostrel
