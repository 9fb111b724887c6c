// Tables in Windows-1251 and in UTF-8: what the operator did not edit keeps
// its bytes, what they edited is written in the table's own encoding.
#include "grid_fixture.h"

namespace ostrel::test {
namespace {

struct RoundTrip {
  const char* name;
  std::string bytes;
  TableEncoding encoding;
};

class RoundTripTest : public GridTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTest, SavingAnUneditedTableGivesBackItsBytes) {
  Load(GetParam().bytes);
  EXPECT_EQ(grid_.Encoding(), GetParam().encoding);
  EXPECT_EQ(Save(), GetParam().bytes);
}

std::string EveryHighByte() {
  std::string bytes;
  for (int b = 0x80; b < 0x100; ++b) bytes += static_cast<char>(b);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RoundTripTest,
    ::testing::Values(
        // "Котельная", "Цех 2" and every byte above 0x7F, 0x98 included.
        RoundTrip{"Windows1251",
                  "4001;0;1;COM3;\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF;\r\n"
                  "4002;\xB9;2;5002;\xD6\xE5\xF5 2  ;\r\n"
                  "4003;0;1;COM4;" + EveryHighByte() + ";\r\n",
                  TableEncoding::kWindows1251},
        RoundTrip{"Utf8", "4001;0;1;COM3;\xD0\x9A\xD0\xBE\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xB0\xD1\x8F;\r\n",
                  TableEncoding::kUtf8},
        RoundTrip{"Utf8WithByteOrderMark", "\xEF\xBB\xBF" "4001;0;2;5001;\xE2\x84\x96 1;\r\n", TableEncoding::kUtf8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridTest, AWindows1251TableShowsItsCyrillicText) {
  Load("4001;0;1;COM3;\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF \x98;\r\n");
  EXPECT_EQ(grid_.Cell(5, 1), QStringLiteral("Котельная ") + QChar(0x0098));
}

TEST_F(GridTest, AnEditedCellIsWrittenInTheTableEncodingAndTheOthersKeepTheirBytes) {
  const std::string untouched = "4002;0;2;5002;\xD6\xE5\xF5 \x98;\r\n";
  Load("4001;0;1;COM3;\xCA\xEE\xF2;\r\n" + untouched);
  grid_.SetCell(5, 1, QStringLiteral("Котельная №2"));
  grid_.SetCell(4, 1, QStringLiteral("COM5"));
  EXPECT_EQ(Save(), "4001;0;1;COM5;\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF \xB9" "2;\r\n" + untouched);
}

TEST_F(GridTest, RowsKeepTheirBytesWhenRowsAndColumnsMove) {
  Load("4001;0;1;COM3;\xE0;\r\n4002;0;1;COM4;\x98;\r\n4003;0;1;COM5;\xFF;\r\n");
  grid_.DeleteRow(1);
  grid_.MoveRow(2, 1);
  grid_.MoveColumn(5, 4);
  EXPECT_EQ(Save(), "4003;0;1;\xFF;COM5;\r\n4002;0;1;\x98;COM4;\r\n");
}

TEST_F(GridTest, TextWithoutAWindows1251ByteIsNotSavedIntoAWindows1251Table) {
  const std::string old_table = "4001;0;1;COM3;\xCA\xEE\xF2;\r\n";
  Load(old_table);
  grid_.SetCell(5, 1, QStringLiteral("Grüße"));
  const auto failure = grid_.SaveToFile(Table());
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->contains(QStringLiteral("строке 1, столбце 5"))) << failure->toStdString();
  EXPECT_EQ(ReadFile(Table()), old_table);
}

TEST_F(GridTest, ANewTableIsWrittenInUtf8) {
  SetRow(1, {"4001", "0", kKindLabelSerial, "COM3", QStringLiteral("Котельная")});
  EXPECT_EQ(Save(), "4001;0;1;COM3;\xD0\x9A\xD0\xBE\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C\xD0\xBD\xD0\xB0\xD1\x8F;\r\n");
}

}  // namespace
}  // namespace ostrel::test
