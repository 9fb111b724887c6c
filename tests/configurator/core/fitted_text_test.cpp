// Texts in a room of fixed width: the status bar's parts and the grid's
// cells, measured here a pixel a character so that every cut is plain.
#include "fitted_text.h"
#include "status_bar.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::test {

using namespace configurator;
namespace {

// Checks how a text is cut to a width, how wide a column must be for its texts, and how two parts
// share the status bar. The code under test takes the measuring as a function, so no font or
// window is needed: this one counts characters and not bytes, which makes each Cyrillic letter one
// pixel wide though it takes two bytes in UTF-8. Expected widths can then be counted by hand.
int Characters(std::string_view text) { return static_cast<int>(Utf8Characters(text).size()); }

struct FitCase {
  const char* name;
  std::string text;
  int width;
  FittedText shown;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitTextTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTextTest, ShowsWhatFitsAndTheRestInTheTip) {
  const FittedText shown = FitText(GetParam().text, GetParam().width, Characters);
  EXPECT_EQ(shown.text, GetParam().shown.text);
  EXPECT_EQ(shown.tip, GetParam().shown.tip);
  // A negative width counts as 0, for which only an empty text is short enough.
  EXPECT_LE(Characters(shown.text), std::max(GetParam().width, 0));
}

const std::string kWarning = "Внимание: Строка 10, столбец 4: настройки линии";

// The ellipsis takes part of the width: the 10 characters of "Сохранено." at width 9 become 8
// characters and "…". At width 18, 17 characters of the warning would stay, the last of them a
// blank; it is dropped, so the result is 17 wide. The tip holds the untouched text whenever the
// shown one differs from it, even if only a line break became a blank, and is empty otherwise.
INSTANTIATE_TEST_SUITE_P(
    Texts, FitTextTest,
    ::testing::Values(FitCase{"Fits", "Сохранено.", 20, {"Сохранено.", ""}},
                      FitCase{"FitsExactly", "Сохранено.", 10, {"Сохранено.", ""}},
                      FitCase{"OneCharacterTooMany", "Сохранено.", 9, {"Сохранен…", "Сохранено."}},
                      FitCase{"CutAtACharacterNotAByte", kWarning, 20, {"Внимание: Строка 10…", kWarning}},
                      FitCase{"BlanksBeforeTheCutGo", kWarning, 18, {"Внимание: Строка…", kWarning}},
                      FitCase{"LineBreaksBecomeBlanks", "Таблица не применена:\nнет доступа", 40,
                              {"Таблица не применена: нет доступа", "Таблица не применена:\nнет доступа"}},
                      FitCase{"CrLfIsOneBlank", "a\r\nb", 3, {"a b", "a\r\nb"}},
                      FitCase{"OnlyTheEllipsisFits", "abc", 1, {"…", "abc"}},
                      FitCase{"NotEvenTheEllipsis", "abc", 0, {"", "abc"}},
                      FitCase{"EmptyText", "", 0, {"", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitTextTest, MeasuresTheTextAsDrawnNotItsCharacters) {
  // A font whose "W" is wide and whose ellipsis is 3 pixels.
  const TextWidth measure = [](std::string_view text) {
    int width = 0;
    for (const char32_t c : Utf8Characters(text)) width += c == U'W' ? 4 : c == U'…' ? 3 : 1;
    return width;
  };
  // The whole text is 20 wide. With 3 kept for the ellipsis 9 remain: two "W" take 8, a third
  // would make 12, so the result is 11 wide.
  EXPECT_EQ(FitText("WWWWiiii", 12, measure), (FittedText{"WW…", "WWWWiiii"}));
  // The same room of 9 holds four "i" and one "W", 8 in all.
  EXPECT_EQ(FitText("iiiiWWWW", 12, measure), (FittedText{"iiiiW…", "iiiiWWWW"}));
}

TEST(FittedColumnWidthTest, IsTheWidestTextAndTheMargins) {
  // The second text is the widest with 36 characters. The 6 is added once, so it stands for both
  // margins together.
  EXPECT_EQ(FittedColumnWidth({"COM3", "COM6,19200E81,modbus-tcp,timeout=500", "Входящий ТСР порт"}, 6, Characters),
            36 + 6);
  EXPECT_EQ(FittedColumnWidth({"a\nbc"}, 0, Characters), 4) << "as one line";
  // Without texts the margins alone remain.
  EXPECT_EQ(FittedColumnWidth({}, 6, Characters), 6);
}

struct SplitCase {
  const char* name;
  int width;
  int message_needs;
  int state_needs;
  StatusParts parts;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitStatusBarTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStatusBarTest, ThePartsShareTheBarWithoutCoveringEachOther) {
  const SplitCase& c = GetParam();
  const StatusParts parts = SplitStatusBar(c.width, c.message_needs, c.state_needs);
  EXPECT_EQ(parts, c.parts);
  EXPECT_GE(parts.message, 0);
  EXPECT_GE(parts.state, 0);
  // No pixel is lost or given twice, whatever the two parts need.
  EXPECT_EQ(parts.message + parts.state, std::max(c.width, 0));
}

// The state gets what it needs as long as that is at most half the bar or at most what the message
// leaves. At 1000 with needs of 200 and 900 the message leaves 800, and the state gets those; with
// 900 and 900 it is held to 500. The message takes the rest, so it gets the spare room when both
// fit, and the odd pixel of 1001.
INSTANTIATE_TEST_SUITE_P(
    Widths, SplitStatusBarTest,
    ::testing::Values(SplitCase{"BothFitTheMessageStretches", 1000, 300, 400, {600, 400}},
                      SplitCase{"ALongMessageBesideAShortState", 1000, 900, 300, {700, 300}},
                      SplitCase{"AShortMessageBesideALongState", 1000, 200, 900, {200, 800}},
                      SplitCase{"NoMessageAndALongState", 1000, 0, 1500, {0, 1000}},
                      SplitCase{"BothLongHalfEach", 1000, 900, 900, {500, 500}},
                      SplitCase{"AnOddPixelToTheMessage", 1001, 900, 900, {501, 500}},
                      SplitCase{"ANarrowWindow", 120, 700, 500, {60, 60}},
                      SplitCase{"NoRoomAtAll", 0, 10, 10, {0, 0}},
                      SplitCase{"ANegativeWidthIsNone", -5, 10, 10, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::test
