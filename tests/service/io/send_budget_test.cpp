#include "io/send_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::io {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FakeQueue final : public SheddableQueue {
 public:
  FakeQueue(SendBudget& budget, std::string name, std::size_t bytes, Clock::time_point last_progress)
      : budget_(budget), name_(std::move(name)), bytes_(bytes), last_progress_(last_progress) {
    budget_.Track(*this);
    budget_.Add(bytes_);
  }
  ~FakeQueue() override { budget_.Untrack(*this); }

  std::size_t QueuedBytes() const override { return bytes_; }
  Clock::time_point LastProgress() const override { return last_progress_; }
  Clock::time_point CheckProgress() override { return fresh_progress_.value_or(last_progress_); }
  void Shed() override {
    shed_order_->push_back(name_);
    budget_.Untrack(*this);
    budget_.Remove(bytes_);
    bytes_ = 0;
  }

  // What a fresh check would find, when it differs from the last one.
  std::optional<Clock::time_point> fresh_progress_;
  std::vector<std::string>* shed_order_ = nullptr;

 private:
  SendBudget& budget_;
  std::string name_;
  std::size_t bytes_;
  Clock::time_point last_progress_;
};

class FakeSource final : public FlowSource {
 public:
  int resumed = 0;

 private:
  void Resume() override { ++resumed; }
};

struct ShedCase {
  const char* name;
  std::vector<std::pair<std::size_t, bool>> queues;  // bytes, idle
  std::vector<std::string> shed;
};
void PrintTo(const ShedCase& c, std::ostream* os) { *os << c.name; }

class SendBudgetShedTest : public ::testing::TestWithParam<ShedCase> {};

// A budget of 100 bytes that resumes at 60.
TEST_P(SendBudgetShedTest, ShedsIdleQueuesLargestFirstUntilUnderTheResumeMark) {
  SendBudget budget(100, 60);
  const auto now = Clock::now();
  std::vector<std::string> shed;
  std::vector<std::unique_ptr<FakeQueue>> queues;
  for (const auto& [bytes, idle] : GetParam().queues) {
    const std::string name(1, static_cast<char>('A' + queues.size()));
    queues.push_back(std::make_unique<FakeQueue>(budget, name, bytes, idle ? now - 2s : now));
    queues.back()->shed_order_ = &shed;
  }
  budget.Shed(1s);
  EXPECT_EQ(shed, GetParam().shed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendBudgetShedTest,
    ::testing::Values(
        ShedCase{"LargestIdleFirstThenStops", {{30, true}, {40, true}, {35, false}, {10, true}}, {"B", "A"}},
        ShedCase{"UnderTheBudgetNothing", {{50, true}, {50, true}}, {}},
        ShedCase{"LiveQueuesStayWhateverTheirSize", {{90, false}, {20, true}}, {"B"}},
        ShedCase{"EveryIdleOneWhenStillAbove", {{70, false}, {20, true}, {15, true}}, {"B", "C"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SendBudgetTest, QueueThatTookBytesSinceItsLastCheckIsSpared) {
  SendBudget budget(100, 60);
  std::vector<std::string> shed;
  FakeQueue a(budget, "A", 60, Clock::now() - 2s);
  FakeQueue b(budget, "B", 50, Clock::now() - 2s);
  a.shed_order_ = b.shed_order_ = &shed;
  a.fresh_progress_ = Clock::now();
  budget.Shed(1s);
  EXPECT_EQ(shed, std::vector<std::string>{"B"});
}

TEST(SendBudgetTest, SourcesPauseOverTheBudgetAndGoOnUnderTheResumeMark) {
  SendBudget budget(100, 60);
  const auto source = std::make_shared<FakeSource>();
  budget.Add(100);
  EXPECT_FALSE(budget.PauseIfOver(*source));
  EXPECT_FALSE(source->Paused());

  budget.Add(1);
  EXPECT_TRUE(budget.PauseIfOver(*source));
  EXPECT_TRUE(budget.PauseIfOver(*source));
  EXPECT_TRUE(source->Paused());
  budget.Remove(40);
  EXPECT_TRUE(source->Paused());
  EXPECT_EQ(source->resumed, 0);
  budget.Remove(1);
  EXPECT_FALSE(source->Paused());
  EXPECT_EQ(source->resumed, 1);
}

TEST(SendBudgetTest, ChunksShrinkToTheRoomLeftPerClient) {
  SendBudget budget(1 << 20, 1 << 19);
  EXPECT_EQ(budget.ChunkAllowance(65536), 65536u);
  for (int i = 0; i < 100; ++i) budget.AddTarget();
  budget.Add(100 * 4096);
  // (1 MiB - 400 KiB) over 100 clients.
  EXPECT_EQ(budget.ChunkAllowance(65536), ((1u << 20) - 100 * 4096) / 100);
  EXPECT_EQ(budget.ChunkAllowance(1000), 1000u);
  budget.Add(1 << 20);
  // Past the budget a source still reads a little when it gets the chance.
  EXPECT_EQ(budget.ChunkAllowance(65536), 1024u);
}

}  // namespace
}  // namespace ostrel::io
