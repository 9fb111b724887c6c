// The words of the live view: Russian counts, the apply result, times, and
// when Apply is on.
#include "apply_rule.h"
#include "live_texts.h"
#include "russian_plural.h"

#include <gtest/gtest.h>

#include <ostream>

namespace ostrel::test {

using namespace configurator;
namespace {

struct PluralCase {
  std::uint64_t count;
  const char* text;
};
void PrintTo(const PluralCase& c, std::ostream* os) { *os << "n" << c.count; }

class PluralTest : public ::testing::TestWithParam<PluralCase> {};

TEST_P(PluralTest, TheWordAgreesWithTheCount) {
  EXPECT_EQ(CountOf(GetParam().count, {"порт", "порта", "портов"}), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Counts, PluralTest,
                         ::testing::Values(PluralCase{0, "0 портов"}, PluralCase{1, "1 порт"}, PluralCase{2, "2 порта"},
                                           PluralCase{4, "4 порта"}, PluralCase{5, "5 портов"},
                                           PluralCase{11, "11 портов"}, PluralCase{12, "12 портов"},
                                           PluralCase{14, "14 портов"}, PluralCase{21, "21 порт"},
                                           PluralCase{22, "22 порта"}, PluralCase{25, "25 портов"},
                                           PluralCase{101, "101 порт"}, PluralCase{111, "111 портов"},
                                           PluralCase{112, "112 портов"}, PluralCase{1021, "1021 порт"}),
                         [](const ::testing::TestParamInfo<PluralCase>& info) {
                           return "n" + std::to_string(info.param.count);
                         });

struct AppliedCase {
  const char* name;
  ReloadResult result;
  const char* text;
};
void PrintTo(const AppliedCase& c, std::ostream* os) { *os << c.name; }

class AppliedTest : public ::testing::TestWithParam<AppliedCase> {};

TEST_P(AppliedTest, SaysWhatChanged) { EXPECT_EQ(live_texts::Applied(GetParam().result), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Results, AppliedTest,
    ::testing::Values(
        AppliedCase{"one_each", {1, 1, 0, 6, {}, 0}, "Применено: открыт 1 порт, закрыт 1, без изменений 6"},
        AppliedCase{"several", {2, 5, 0, 21, {}, 0}, "Применено: открыто 2 порта, закрыто 5, без изменений 21"},
        AppliedCase{"eleven", {11, 0, 0, 0, {}, 0}, "Применено: открыто 11 портов"},
        AppliedCase{"kept_only", {0, 0, 0, 3, {}, 0}, "Применено: без изменений 3 порта"},
        AppliedCase{"changed", {0, 0, 1, 2, {}, 0}, "Применено: изменён 1 порт, без изменений 2"},
        AppliedCase{"changed_many", {0, 0, 3, 0, {}, 0}, "Применено: изменено 3 порта"},
        AppliedCase{"nothing", {0, 0, 0, 0, {}, 0}, "Применено: портов нет"},
        AppliedCase{"clients", {0, 0, 0, 1, {}, 2},
                    "Применено: без изменений 1 порт; отключено 2 клиента с изменённым маршрутом"},
        AppliedCase{"failed", {1, 0, 0, 0, {"порт 502: Permission denied"}, 0},
                    "Применено: открыт 1 порт; не открыт 1: порт 502: Permission denied"},
        AppliedCase{"failed_two", {0, 0, 0, 0, {"порт 502: busy", "/dev/ttyS9: No such file"}, 1},
                    "Применено: портов нет; отключён 1 клиент с изменённым маршрутом; не открыто 2: порт 502: busy; "
                    "/dev/ttyS9: No such file"}),
    [](const ::testing::TestParamInfo<AppliedCase>& info) { return std::string(info.param.name); });

TEST(ReloadResultTest, ReadsTheServicesListsAndNamesFailures) {
  const auto result = ReadReloadResult(nlohmann::json::parse(R"({
    "opened": [{"what": "listener", "port": 4005}, {"what": "serial", "device": "COM4", "settings": "9600 8N1"}],
    "closed": [], "changed": [{"what": "serial", "device": "COM3"}], "kept": [{}, {}, {}],
    "failed": [{"what": "listener", "port": 502, "reason": "Permission denied"},
               {"what": "serial", "device": "COM9", "reason": "not found"}],
    "clients_closed": 1})"));
  EXPECT_EQ(result.opened, 2);
  EXPECT_EQ(result.closed, 0);
  EXPECT_EQ(result.changed, 1);
  EXPECT_EQ(result.kept, 3);
  EXPECT_EQ(result.failed, (std::vector<std::string>{"порт 502: Permission denied", "COM9: not found"}));
  EXPECT_EQ(result.clients_closed, 1);
}

TEST(TimeTextTest, ShowsTheServicesTimesAsDayMonthYear) {
  EXPECT_EQ(live_texts::TimeText("2026-12-15T18:07:17Z"), "15.12.2026 18:07:17 UTC");
  EXPECT_EQ(live_texts::TimeText("yesterday"), "yesterday");
  EXPECT_EQ(live_texts::TimeText(""), "");
}

struct RuleCase {
  const char* name;
  ApplyConditions conditions;
  ApplyBlock block;
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ApplyRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ApplyRuleTest, ApplyIsOnOnlyForASavedTableAndARunningService) {
  EXPECT_EQ(ApplyBlockFor(GetParam().conditions), GetParam().block);
  // The hint names the action whether or not it is on.
  EXPECT_EQ(live_texts::ApplyHint(GetParam().block).rfind(live_texts::kApplyHint, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ApplyRuleTest,
    ::testing::Values(RuleCase{"on", {ServiceReach::kRunning, false, true, false}, ApplyBlock::kNone},
                      RuleCase{"unsaved", {ServiceReach::kRunning, false, true, true}, ApplyBlock::kUnsaved},
                      RuleCase{"applying", {ServiceReach::kRunning, true, true, false}, ApplyBlock::kApplying},
                      RuleCase{"other_table", {ServiceReach::kRunning, false, false, true}, ApplyBlock::kOtherTable},
                      RuleCase{"asking", {ServiceReach::kAsking, false, true, false}, ApplyBlock::kAsking},
                      RuleCase{"not_running", {ServiceReach::kNotRunning, false, true, true}, ApplyBlock::kNotRunning},
                      RuleCase{"no_access", {ServiceReach::kNoAccess, false, true, false}, ApplyBlock::kNoAccess},
                      RuleCase{"other_version", {ServiceReach::kOtherVersion, false, true, false},
                               ApplyBlock::kOtherVersion},
                      RuleCase{"no_answer", {ServiceReach::kNoAnswer, false, true, false}, ApplyBlock::kNoAnswer}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(LineColourTest, EachStateHasItsOwnColourAndARowNotRunningNone) {
  const auto green = live_texts::LineColour(LineState::kListening);
  const auto red = live_texts::LineColour(LineState::kFailed);
  const auto amber = live_texts::LineColour(LineState::kLost);
  const auto grey = live_texts::LineColour(LineState::kUnknown);
  ASSERT_TRUE(green && red && amber && grey);
  EXPECT_GT(green->green, green->red);
  EXPECT_GT(red->red, red->green);
  EXPECT_GT(amber->red, amber->blue);
  EXPECT_GT(amber->green, amber->blue);
  EXPECT_EQ(grey->red, grey->green);
  EXPECT_EQ(grey->green, grey->blue);
  EXPECT_FALSE(live_texts::LineColour(LineState::kNotApplied));
}

}  // namespace
}  // namespace ostrel::test
