#include "control/request_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::control {
namespace {

const std::string kStatus = "{\"version\":1,\"request\":\"status\"}\n";

// Feeds text in pieces of the given size, taking every line as it becomes
// whole; returns what came out, one word per line.
std::vector<std::string> FeedInPieces(RequestReader& reader, const std::string& text, std::size_t piece) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::string part = text.substr(at, piece);
    // Short only when the line is too long, which the next Take reports.
    const std::size_t taken = reader.Feed(part);
    for (;;) {
      auto next = reader.Take();
      if (std::holds_alternative<RequestReader::NeedMore>(next)) break;
      if (auto* r = std::get_if<Request>(&next)) out.push_back(r->verb);
      if (auto* e = std::get_if<Error>(&next)) out.push_back(std::string(ErrorCodeText(e->code)));
      if (auto* f = std::get_if<RequestReader::Fatal>(&next)) {
        out.push_back("fatal " + std::string(ErrorCodeText(f->error.code)));
        return out;
      }
    }
    EXPECT_EQ(taken, part.size());
  }
  return out;
}

TEST(RequestReader, TheSameLinesHoweverTheBytesArrive) {
  const std::string text = kStatus + "not json\n" + "{\"version\":1,\"request\":\"reload\"}\r\n" +
                           "{\"version\":9,\"request\":\"status\"}\n";
  const std::vector<std::string> expected{"status", "malformed", "reload", "unknown-version"};
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, text.size()}) {
    RequestReader reader;
    EXPECT_EQ(FeedInPieces(reader, text, piece), expected) << "pieces of " << piece;
    EXPECT_EQ(reader.Held(), 0u);
  }
}

TEST(RequestReader, NothingComesOfAnUnfinishedLine) {
  RequestReader reader;
  const std::string part = kStatus.substr(0, kStatus.size() - 1);
  reader.Feed(part);
  EXPECT_TRUE(std::holds_alternative<RequestReader::NeedMore>(reader.Take()));
  reader.Feed("\n");
  EXPECT_TRUE(std::holds_alternative<Request>(reader.Take()));
}

TEST(RequestReader, ALineAtTheLimitIsReadAndOneByteMoreEndsTheConnection) {
  const std::string head = "{\"version\":1,\"request\":\"status\",\"pad\":\"";
  const std::string tail = "\"}";
  const std::string at_limit = head + std::string(kMaxRequestBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(at_limit.size(), kMaxRequestBytes);
  {
    RequestReader reader;
    EXPECT_EQ(FeedInPieces(reader, at_limit + "\n", 1000), (std::vector<std::string>{"status"}));
  }
  {
    RequestReader reader;
    const std::string over = head + std::string(kMaxRequestBytes - head.size() - tail.size() + 1, 'x') + tail + "\n";
    EXPECT_EQ(FeedInPieces(reader, over, 1000), (std::vector<std::string>{"fatal too-long"}));
  }
}

TEST(RequestReader, HoldsNoMoreThanOneRequestWhateverItIsFed) {
  RequestReader reader;
  const std::string flood(1 << 20, 'a');
  const std::size_t taken = reader.Feed(flood);
  EXPECT_LE(taken, kMaxRequestBytes + 1);
  EXPECT_LE(reader.Held(), kMaxRequestBytes + 1);
  EXPECT_TRUE(std::holds_alternative<RequestReader::Fatal>(reader.Take()));
  EXPECT_EQ(reader.Feed(flood), 0u);
  EXPECT_LE(reader.Held(), kMaxRequestBytes + 1);
}

TEST(RequestReader, RequestsSentTogetherComeOutOneAtATime) {
  RequestReader reader;
  const std::string two = kStatus + kStatus;
  EXPECT_EQ(reader.Feed(two), two.size());
  EXPECT_TRUE(std::holds_alternative<Request>(reader.Take()));
  EXPECT_EQ(reader.Held(), kStatus.size());
  EXPECT_TRUE(std::holds_alternative<Request>(reader.Take()));
  EXPECT_TRUE(std::holds_alternative<RequestReader::NeedMore>(reader.Take()));
}

}  // namespace
}  // namespace ostrel::control
