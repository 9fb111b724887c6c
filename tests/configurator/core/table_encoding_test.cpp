// The table's text encodings: the strict UTF-8 check and the Windows-1251 table.
#include "table_encoding.h"
#include "utf8.h"
#include "windows1251.h"

#include <gtest/gtest.h>

#include <set>
#include <ostream>

namespace ostrel::test {

using namespace configurator;

namespace {

TEST(Windows1251, EveryByteDecodesToItsOwnCharacterAndBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = Windows1251().ToUtf8(all);
  const std::u32string characters = Utf8Characters(text);
  ASSERT_EQ(characters.size(), 255u);
  EXPECT_EQ(std::set<char32_t>(characters.begin(), characters.end()).size(), 255u);
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_EQ(Windows1251().FromUtf8(text), all);
}

struct KnownBytes {
  const char* name;
  std::string bytes;
  std::string text;
};
void PrintTo(const KnownBytes& c, std::ostream* os) { *os << c.name; }

class Windows1251Test : public ::testing::TestWithParam<KnownBytes> {};

TEST_P(Windows1251Test, DecodesAsWindowsDoes) {
  EXPECT_EQ(Windows1251().ToUtf8(GetParam().bytes), GetParam().text);
  EXPECT_EQ(Windows1251().FromUtf8(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Windows1251Test,
                         ::testing::Values(KnownBytes{"CyrillicCom", "\xD1\xCE\xCC", "СОМ"},
                                           KnownBytes{"CyrillicTcp", "\xD2\xD1\xD0", "ТСР"},
                                           KnownBytes{"FirstLastAndYo", "\xC0\xFF\xA8\xB8", "АяЁё"},
                                           KnownBytes{"DjeEuroNumeroDash", "\x80\x88\xB9\x96", "Ђ€№–"},
                                           KnownBytes{"UkrainianLetters", "\xA5\xB4\xAA\xBA", "ҐґЄє"},
                                           KnownBytes{"UnassignedByte", "\x98", "\xC2\x98"}));

TEST(Windows1251, CharactersWithoutAByteCannotBeEncoded) {
  EXPECT_FALSE(Windows1251().FromUtf8("Grüße"));
  EXPECT_FALSE(Windows1251().FromUtf8("漢"));
  EXPECT_FALSE(Windows1251().FromUtf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(EncodeTableText("Grüße", TableEncoding::kUtf8, Windows1251()), "Gr\xC3\xBC\xC3\x9F" "e");
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8CheckTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8CheckTest, AcceptsOnlyWellFormedUtf8) {
  EXPECT_EQ(IsValidUtf8(GetParam().bytes), GetParam().valid);
  EXPECT_EQ(DetectTableEncoding(GetParam().bytes), GetParam().valid ? TableEncoding::kUtf8 : TableEncoding::kLegacy);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8CheckTest,
    ::testing::Values(Utf8Case{"Empty", "", true}, Utf8Case{"Ascii", "4001;0;1;COM3;x;\r\n", true},
                      Utf8Case{"Cyrillic", "4001;0;1;COM3;\xD0\xBA\xD0\xBE\xD1\x82;\r\n", true},
                      Utf8Case{"ThreeBytes", "\xE2\x84\x96", true}, Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", true},
                      Utf8Case{"HighestCharacter", "\xF4\x8F\xBF\xBF", true},
                      Utf8Case{"Windows1251Cyrillic", "4001;0;1;COM3;\xEA\xEE\xF2;\r\n", false},
                      // Two Windows-1251 letters that happen to form one UTF-8 sequence are rare; the
                      // rest of a real comment gives the file away.
                      Utf8Case{"MostlyValid", "\xD0\xBA \xEA\xEE\xF2", false},
                      Utf8Case{"OverlongTwoBytes", "\xC0\xAF", false}, Utf8Case{"OverlongC1", "\xC1\xBF", false},
                      Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", false},
                      Utf8Case{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", false},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", false}, Utf8Case{"LastSurrogate", "\xED\xBF\xBF", false},
                      Utf8Case{"AboveTheLastCharacter", "\xF4\x90\x80\x80", false},
                      Utf8Case{"FiveByteLead", "\xF8\x88\x80\x80\x80", false},
                      Utf8Case{"LoneContinuation", "\x80", false}, Utf8Case{"CutAtTheEnd", "abc\xD0", false},
                      Utf8Case{"CutBeforeAnAscii", "\xE2\x84" "a", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, CharactersAndBackGiveTheSameText) {
  const std::string text = "a\xC2\x98Ж№\xF0\x9F\x98\x80";
  const std::u32string characters = Utf8Characters(text);
  EXPECT_EQ(characters, (std::u32string{U'a', U'\u0098', U'Ж', U'№', U'\U0001F600'}));
  std::string back;
  for (const char32_t c : characters) AppendUtf8(back, c);
  EXPECT_EQ(back, text);
}

TEST(Utf8, AnInvalidByteStandsForItself) {
  EXPECT_EQ(Utf8Characters("a\xFF" "b"), (std::u32string{U'a', U'\xFF', U'b'}));
}

}  // namespace

// Where new tables are written in the legacy code page, a table of plain
// ASCII stays in it too, so the first Cyrillic comment does not turn the
// whole file into UTF-8; a table that already holds UTF-8 stays UTF-8.
TEST(DetectTableEncoding, PlainAsciiTakesTheEncodingOfNewTables) {
  EXPECT_EQ(DetectTableEncoding("4001;0;1;COM3;x;\r\n", TableEncoding::kLegacy), TableEncoding::kLegacy);
  EXPECT_EQ(DetectTableEncoding("", TableEncoding::kLegacy), TableEncoding::kLegacy);
  EXPECT_EQ(DetectTableEncoding("4001;0;1;COM3;x;\r\n", TableEncoding::kUtf8), TableEncoding::kUtf8);
  EXPECT_EQ(DetectTableEncoding("4001;0;1;COM3;\xD0\xBA\xD0\xBE\xD1\x82;\r\n", TableEncoding::kLegacy),
            TableEncoding::kUtf8);
  EXPECT_EQ(DetectTableEncoding("4001;0;1;COM3;\xEA\xEE\xF2;\r\n", TableEncoding::kLegacy), TableEncoding::kLegacy);
}

}  // namespace ostrel::test
