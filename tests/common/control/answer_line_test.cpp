#include "control/answer_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::platform {
namespace {

const std::string kStatus = control::EncodeAnswer(control::Answer::Result({{"entries", 3}}));

struct SplitCase {
  const char* name;
  std::vector<std::string> reads;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class AnswerLineSplitTest : public ::testing::TestWithParam<SplitCase> {};

// However the channel cuts the line, the answer is the same; what follows
// its newline belongs to nothing.
TEST_P(AnswerLineSplitTest, GivesTheAnswerOnceTheNewlineCame) {
  AnswerLine line;
  const auto& reads = GetParam().reads;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const AnswerLine::State state = line.Add(reads[i]);
    ASSERT_EQ(state, i + 1 == reads.size() ? AnswerLine::State::kWhole : AnswerLine::State::kPartial) << i;
  }
  const CallResult result = line.Result();
  ASSERT_EQ(result.outcome, CallOutcome::kAnswered);
  ASSERT_TRUE(result.answer.Ok());
  EXPECT_EQ(result.answer.Result()["entries"], 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerLineSplitTest,
    ::testing::Values(SplitCase{"OneRead", {kStatus}},
                      SplitCase{"ByteByByte",
                                [] {
                                  std::vector<std::string> bytes;
                                  for (const char c : kStatus) bytes.emplace_back(1, c);
                                  return bytes;
                                }()},
                      SplitCase{"NewlineAlone", {kStatus.substr(0, kStatus.size() - 1), "\n"}},
                      SplitCase{"EmptyReadBetween", {kStatus.substr(0, 5), "", kStatus.substr(5)}},
                      SplitCase{"BytesAfterTheNewline", {kStatus + "{\"result\":\"other\"}\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerLine, ARefusalOfTheCallerIsAccessDenied) {
  AnswerLine line;
  ASSERT_EQ(line.Add(control::EncodeAnswer(control::Answer::Failure(control::ErrorCode::kAccessDenied, "not yours"))),
            AnswerLine::State::kWhole);
  const CallResult result = line.Result();
  EXPECT_EQ(result.outcome, CallOutcome::kAccessDenied);
  EXPECT_EQ(result.message, "access denied: not yours");
}

TEST(AnswerLine, AnotherErrorIsAnAnswer) {
  AnswerLine line;
  ASSERT_EQ(line.Add(control::EncodeAnswer(control::Answer::Failure(control::ErrorCode::kBusy, "full"))),
            AnswerLine::State::kWhole);
  const CallResult result = line.Result();
  EXPECT_EQ(result.outcome, CallOutcome::kAnswered);
  ASSERT_FALSE(result.answer.Ok());
  EXPECT_EQ(result.answer.Failure().code, control::ErrorCode::kBusy);
}

// A peer that never ends its line is cut off, not read into memory forever.
TEST(AnswerLine, AnEndlessLineIsTooLong) {
  AnswerLine line;
  const std::string chunk(1 << 20, 'x');
  AnswerLine::State state = AnswerLine::State::kPartial;
  int reads = 0;
  while (state == AnswerLine::State::kPartial && reads < 200) {
    state = line.Add(chunk);
    ++reads;
  }
  EXPECT_EQ(state, AnswerLine::State::kTooLong);
  EXPECT_GT(reads, 32);
}

}  // namespace
}  // namespace ostrel::platform
