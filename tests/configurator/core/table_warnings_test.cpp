// The warnings at save about a table that cannot work as meant.
#include "document_fixture.h"
#include "table_warnings.h"

namespace ostrel::test {
namespace {

using Warnings = std::vector<std::string>;

struct WarningCase {
  const char* name;
  std::vector<Cells> rows;
  Warnings warnings;
};
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class TableWarningsTest : public DocumentTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(TableWarningsTest, NamesEveryPortThatCannotWork) {
  int row = 0;
  for (const Cells& cells : GetParam().rows) SetRow(++row, cells);
  EXPECT_EQ(TableWarnings(document_, Compose().saved_rows), GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableWarningsTest,
    ::testing::Values(
        WarningCase{"SoundTable",
                    {{"4001", "0", kSerial, "COM3", ""}, {"4002", "0", kTcp, "5002", ""}, {"65535", "", kTcp, "1", ""}},
                    {}},
        WarningCase{"DuplicateIncomingPorts",
                    {{"4001", "0", kSerial, "COM3", ""}, {"4002", "0", kSerial, "COM4", ""},
                     {"4001", "0", kTcp, "5001", ""}, {"$FA1", "0", kSerial, "COM5", ""}},
                    {"Входящий порт 4001 указан в нескольких строках: 1, 3, 4."}},
        WarningCase{"IncomingAndTcpTarget",
                    {{"4001", "0", kSerial, "COM3", ""}, {"4002", "0", kTcp, "4001", ""}},
                    {"Порт 4001 — входящий в строке 1 и порт ТСР в строке 2."}},
        WarningCase{"TcpTargetItsOwnIncomingPort",
                    {{"4002", "0", kTcp, "4002", ""}},
                    {"Порт 4002 — входящий в строке 1 и порт ТСР в строке 1."}},
        WarningCase{"SerialTargetIsNoPort", {{"4001", "0", kSerial, "4001", ""}}, {}},
        WarningCase{"PortsOutOfRange",
                    {{"0", "0", kSerial, "COM3", ""}, {"65536", "0", kSerial, "COM4", ""},
                     {"-1", "0", kTcp, "70000", ""}, {"abc", "0", kTcp, "0", ""}},
                    {"Строка 1: входящий порт «0» вне диапазона 1–65535.",
                     "Строка 2: входящий порт «65536» вне диапазона 1–65535.",
                     "Строка 3: входящий порт «-1» вне диапазона 1–65535.",
                     "Строка 3: порт ТСР «70000» вне диапазона 1–65535.",
                     "Строка 4: входящий порт «abc» вне диапазона 1–65535.",
                     "Строка 4: порт ТСР «0» вне диапазона 1–65535."}},
        WarningCase{"TcpTargetNotANumber",
                    {{"4001", "0", kTcp, "COM3", ""}, {"4002", "0", "", "5002 ", ""}},
                    {"Строка 1: порт ТСР «COM3» не число; служба откроет вместо него случайный порт.",
                     "Строка 2: порт ТСР «5002 » не число; служба откроет вместо него случайный порт."}},
        WarningCase{"SkippedRowsAreNotJudged", {{"4001", "0", kTcp, "", ""}, {"", "0", kTcp, "x", ""}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::test
