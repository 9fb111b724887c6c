#include "control/protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace ostrel::control {
namespace {

struct RequestCase {
  const char* name;
  std::string line;
  std::optional<std::string> verb;  // nullopt: an error is expected
  ErrorCode error = ErrorCode::kMalformed;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ParseRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ParseRequestTest, GivesTheVerbOrTheRightError) {
  const auto& c = GetParam();
  const auto parsed = ParseRequest(c.line);
  if (c.verb) {
    ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << std::get<Error>(parsed).message;
    EXPECT_EQ(std::get<Request>(parsed).verb, *c.verb);
  } else {
    ASSERT_TRUE(std::holds_alternative<Error>(parsed));
    EXPECT_EQ(std::get<Error>(parsed).code, c.error);
    EXPECT_FALSE(std::get<Error>(parsed).message.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRequestTest,
    ::testing::Values(
        RequestCase{"Status", R"({"version":1,"request":"status"})", "status"},
        RequestCase{"MembersInAnyOrder", R"({"request":"reload","version":1})", "reload"},
        RequestCase{"BlanksAround", " {\"version\" : 1 , \"request\" : \"status\"} ", "status"},
        RequestCase{"UnknownVerbParsesItIsTheHandlersToRefuse", R"({"version":1,"request":"dance"})", "dance"},
        RequestCase{"NewerVersion", R"({"version":2,"request":"status"})", std::nullopt, ErrorCode::kUnknownVersion},
        RequestCase{"VersionZero", R"({"version":0,"request":"status"})", std::nullopt, ErrorCode::kUnknownVersion},
        RequestCase{"VersionAsText", R"({"version":"1","request":"status"})", std::nullopt},
        RequestCase{"VersionFraction", R"({"version":1.5,"request":"status"})", std::nullopt},
        RequestCase{"NoVersion", R"({"request":"status"})", std::nullopt},
        RequestCase{"NoVerb", R"({"version":1})", std::nullopt},
        RequestCase{"VerbNotText", R"({"version":1,"request":7})", std::nullopt},
        RequestCase{"AnArray", R"([1,"status"])", std::nullopt},
        RequestCase{"Empty", "", std::nullopt},
        RequestCase{"Truncated", R"({"version":1,"request":"sta)", std::nullopt},
        RequestCase{"TrailingGarbage", R"({"version":1,"request":"status"} x)", std::nullopt},
        RequestCase{"BadUtf8", "{\"version\":1,\"request\":\"st\xff\"}", std::nullopt},
        RequestCase{"TooLong", "{\"version\":1,\"request\":\"status\",\"pad\":\"" + std::string(kMaxRequestBytes, 'x') + "\"}",
                    std::nullopt, ErrorCode::kTooLong}));

TEST(Request, OptionsTravelAndComeBack) {
  Request request{"status", {{"form", "json"}, {"entries", {1, 2}}}};
  std::string line = EncodeRequest(request);
  ASSERT_EQ(line.back(), '\n');
  line.pop_back();
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto parsed = ParseRequest(line);
  ASSERT_TRUE(std::holds_alternative<Request>(parsed));
  EXPECT_EQ(std::get<Request>(parsed).verb, "status");
  EXPECT_EQ(std::get<Request>(parsed).options, request.options);
}

std::string WithoutNewline(std::string line) {
  EXPECT_EQ(line.back(), '\n');
  line.pop_back();
  return line;
}

TEST(Answer, ResultAndErrorComeBackAsSent) {
  const nlohmann::json result = {{"service", {{"version", "1.0.0"}}}, {"entries", nlohmann::json::array()}};
  const Answer ok = ParseAnswer(WithoutNewline(EncodeAnswer(Answer::Result(result))));
  ASSERT_TRUE(ok.Ok());
  EXPECT_EQ(ok.Result(), result);

  for (const auto code : {ErrorCode::kMalformed, ErrorCode::kTooLong, ErrorCode::kUnknownVersion,
                          ErrorCode::kUnknownRequest, ErrorCode::kAccessDenied, ErrorCode::kBusy, ErrorCode::kFailed}) {
    const Answer failed = ParseAnswer(WithoutNewline(EncodeAnswer(Answer::Failure(code, "why"))));
    ASSERT_FALSE(failed.Ok());
    EXPECT_EQ(failed.Failure().code, code) << ErrorCodeText(code);
    EXPECT_EQ(failed.Failure().message, "why");
  }
}

TEST(Answer, TextThatIsNotUtf8CostsNotTheAnswer) {
  // A port name from a table in Windows-1251.
  const std::string line = EncodeAnswer(Answer::Result({{"port", "\xD1\xCE\xCC" "3"}}));
  const Answer back = ParseAnswer(WithoutNewline(line));
  ASSERT_TRUE(back.Ok());
  EXPECT_EQ(back.Result()["port"], "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "3");
}

struct AnswerCase {
  const char* name;
  std::string line;
  ErrorCode code;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class UnreadableAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(UnreadableAnswerTest, BecomesAnErrorThatSaysWhy) {
  const Answer answer = ParseAnswer(GetParam().line);
  ASSERT_FALSE(answer.Ok());
  EXPECT_EQ(answer.Failure().code, GetParam().code);
  EXPECT_FALSE(answer.Failure().message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableAnswerTest,
    ::testing::Values(AnswerCase{"NotJson", "<html>", ErrorCode::kMalformed},
                      AnswerCase{"NoVersion", R"({"result":{}})", ErrorCode::kMalformed},
                      AnswerCase{"NewerService", R"({"version":2,"result":{}})", ErrorCode::kUnknownVersion},
                      AnswerCase{"NoResult", R"({"version":1})", ErrorCode::kMalformed},
                      AnswerCase{"UnknownErrorCode", R"({"version":1,"error":{"code":"novel","message":"m"}})",
                                 ErrorCode::kFailed},
                      AnswerCase{"ErrorNotAnObject", R"({"version":1,"error":"bad"})", ErrorCode::kFailed},
                      AnswerCase{"NestedTooDeep",
                                 R"({"version":1,"result":)" + std::string(kMaxAnswerDepth, '[') +
                                     std::string(kMaxAnswerDepth, ']') + "}",
                                 ErrorCode::kMalformed}));

// The depth is counted on the text before it is parsed: brackets within
// strings do not count, escaped quotes do not end a string.
struct DepthCase {
  const char* name;
  std::string result;
  bool readable;
};
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class AnswerDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(AnswerDepthTest, IsBoundedAtTheLimit) {
  const auto read = ReadAnswer(R"({"version":1,"result":)" + GetParam().result + "}");
  EXPECT_EQ(std::holds_alternative<Answer>(read), GetParam().readable)
      << (std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "readable");
}

const std::string kDeepest = std::string(kMaxAnswerDepth - 1, '[') + std::string(kMaxAnswerDepth - 1, ']');

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerDepthTest,
    ::testing::Values(DepthCase{"AtTheLimit", kDeepest, true},
                      DepthCase{"OneBeyond", "[" + kDeepest + "]", false},
                      DepthCase{"BracketsInAString", "\"" + std::string(1000, '[') + "\"", true},
                      DepthCase{"EscapedQuoteKeepsTheString", "\"\\\"" + std::string(1000, '{') + "\"", true},
                      DepthCase{"ObjectsCountToo", std::string(kMaxAnswerDepth, '{') + std::string(kMaxAnswerDepth, '}'),
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::control
