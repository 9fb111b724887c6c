// Decoding and encoding the table's text.
#include "table_encoding.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(TableEncoding, EveryWindows1251ByteDecodesToItsOwnCharacterAndBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const QString text = DecodeTableText(all, TableEncoding::kWindows1251);
  ASSERT_EQ(text.size(), 255);
  EXPECT_EQ(std::set<char16_t>(text.utf16(), text.utf16() + text.size()).size(), 255u);
  EXPECT_EQ(EncodeTableText(text, TableEncoding::kWindows1251), all);
}

struct KnownByte {
  std::string bytes;
  QString text;
};

class Windows1251Test : public ::testing::TestWithParam<KnownByte> {};

TEST_P(Windows1251Test, DecodesAsWindowsDoes) {
  EXPECT_EQ(DecodeTableText(GetParam().bytes, TableEncoding::kWindows1251), GetParam().text);
  EXPECT_EQ(EncodeTableText(GetParam().text, TableEncoding::kWindows1251), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Windows1251Test,
                         ::testing::Values(KnownByte{"\xD1\xCE\xCC", QStringLiteral("СОМ")},
                                           KnownByte{"\xD2\xD1\xD0", QStringLiteral("ТСР")},
                                           KnownByte{"\xC0\xFF\xA8\xB8", QStringLiteral("АяЁё")},
                                           KnownByte{"\x80\x88\xB9\x96", QStringLiteral("Ђ€№–")},
                                           KnownByte{"\xA5\xB4\xAA\xBA", QStringLiteral("ҐґЄє")},
                                           KnownByte{"\x98", QString(QChar(0x0098))}));

TEST(TableEncoding, CharactersWithoutAWindows1251ByteCannotBeEncoded) {
  EXPECT_FALSE(EncodeTableText(QStringLiteral("Grüße"), TableEncoding::kWindows1251));
  EXPECT_FALSE(EncodeTableText(QStringLiteral("漢"), TableEncoding::kWindows1251));
  EXPECT_EQ(EncodeTableText(QStringLiteral("Grüße"), TableEncoding::kUtf8), "Gr\xC3\xBC\xC3\x9F" "e");
}

struct DetectCase {
  const char* name;
  std::string bytes;
  TableEncoding encoding;
};

class DetectTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, ValidUtf8IsUtf8AndAnythingElseIsWindows1251) {
  EXPECT_EQ(DetectTableEncoding(GetParam().bytes), GetParam().encoding);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DetectTest,
    ::testing::Values(DetectCase{"Empty", "", TableEncoding::kUtf8},
                      DetectCase{"Ascii", "4001;0;1;COM3;x;\r\n", TableEncoding::kUtf8},
                      DetectCase{"Cyrillic", "4001;0;1;COM3;\xD0\xBA\xD0\xBE\xD1\x82;\r\n", TableEncoding::kUtf8},
                      DetectCase{"Windows1251Cyrillic", "4001;0;1;COM3;\xEA\xEE\xF2;\r\n", TableEncoding::kWindows1251},
                      // Two Windows-1251 letters that happen to form one UTF-8 sequence are rare; the
                      // rest of a real comment gives the file away.
                      DetectCase{"MostlyValid", "\xD0\xBA \xEA\xEE\xF2", TableEncoding::kWindows1251},
                      DetectCase{"Overlong", "\xC0\xAF", TableEncoding::kWindows1251},
                      DetectCase{"Surrogate", "\xED\xA0\x80", TableEncoding::kWindows1251},
                      DetectCase{"CutAtTheEnd", "abc\xD0", TableEncoding::kWindows1251}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
