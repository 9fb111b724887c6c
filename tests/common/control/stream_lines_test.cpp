// What a streaming answer's client makes of the bytes it reads, however
// the channel cuts them.
#include "control/stream_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::platform {
namespace {

const std::string kAnswer = "{\"version\":1,\"result\":{\"stream\":true}}\n";

struct Fed {
  bool going = true;
  std::vector<std::string> lines;
  CallResult result;
};

// Feeds text in pieces of piece bytes.
Fed Feed(const std::string& text, std::size_t piece) {
  Fed fed;
  StreamLines lines([&](std::string_view line) { fed.lines.emplace_back(line); });
  for (std::size_t at = 0; at < text.size() && fed.going; at += piece) fed.going = lines.Add(text.substr(at, piece));
  fed.result = lines.Result();
  return fed;
}

TEST(StreamLines, TheAnswerThenEveryLineHoweverTheBytesAreCut) {
  const std::string text = kAnswer + "{\"a\":1}\n{\"b\":2}\n{\"c\"";
  for (const std::size_t piece : {1u, 2u, 7u, 1000u}) {
    const Fed fed = Feed(text, piece);
    EXPECT_TRUE(fed.going);
    EXPECT_EQ(fed.lines, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"})) << piece;
    EXPECT_EQ(fed.result.outcome, CallOutcome::kAnswered);
    EXPECT_TRUE(fed.result.answer.Ok());
  }
}

TEST(StreamLines, AnErrorAnswerEndsItAndSaysWhy) {
  struct Case {
    std::string first;
    CallOutcome outcome;
  };
  for (const auto& c : std::vector<Case>{
           {"{\"version\":1,\"error\":{\"code\":\"access-denied\",\"message\":\"no\"}}\n", CallOutcome::kAccessDenied},
           {"{\"version\":1,\"error\":{\"code\":\"busy\",\"message\":\"8 traces\"}}\n", CallOutcome::kAnswered},
           {"not json\n", CallOutcome::kFailed},
       }) {
    const Fed fed = Feed(c.first + "{\"a\":1}\n", 1000);
    EXPECT_FALSE(fed.going) << c.first;
    EXPECT_TRUE(fed.lines.empty()) << c.first;
    EXPECT_EQ(fed.result.outcome, c.outcome) << c.first;
  }
}

TEST(StreamLines, NoAnswerYetAndALineWithoutEndAreFailures) {
  EXPECT_EQ(Feed("{\"version\":1,", 5).result.outcome, CallOutcome::kFailed);
  const Fed endless = Feed(kAnswer + std::string(2 * 1024 * 1024, 'x'), 65536);
  EXPECT_FALSE(endless.going);
  EXPECT_EQ(endless.result.outcome, CallOutcome::kFailed);
  EXPECT_NE(endless.result.message.find("too long"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::platform
