// The warnings at save about a table that cannot work as meant.
#include "document_fixture.h"
#include "line_settings_cases.h"
#include "table_warnings.h"

namespace ostrel::test {

using namespace configurator;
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
        // A TCP Target's options follow its port, which is judged alone.
        WarningCase{"TcpTargetWithOptions",
                    {{"4001", "0", kTcp, "5002,allow=10.1.2.0/24,server-exclusive", ""},
                     {"5002", "0", kTcp, "$1389,bind=[::1]", ""}},
                    {"Порт 5002 — входящий в строке 2 и порт ТСР в строке 1.",
                     "Строки 1, 2: параметры доступа (allow=, bind=, maxclients=, exclusive, idle=, readonly, "
                     "writers=) понимает только служба этой версии или новее; прежние версии прочтут их иначе и "
                     "откроют порт для всех — не отдавайте им эту таблицу."}},
        // Older versions must not be given a table with them.
        WarningCase{"SerialTargetWithAccessOptions",
                    {{"4001", "0", kSerial, "COM3,19200E81,modbus-tcp,readonly", ""},
                     {"4002", "0", kSerial, "COM4,19200E81,modbus-tcp", ""},
                     {"4003", "0", kSerial, "COM5,allow=10.1.2.0/24", ""}},
                    {"Строки 1, 3: параметры доступа (allow=, bind=, maxclients=, exclusive, idle=, readonly, "
                     "writers=) понимает только служба этой версии или новее; прежние версии прочтут их иначе и "
                     "откроют порт для всех — не отдавайте им эту таблицу."}},
        WarningCase{"TcpTargetOptionsRefused",
                    {{"4001", "0", kTcp, "5002,allow=10.1.2.5/24", ""}, {"4002", "0", kTcp, "5003,readonly", ""},
                     {"4003", "0", kTcp, "x,allow=10.0.0.1", ""}},
                    {"Строка 1, столбец 4: параметры в «5002,allow=10.1.2.5/24» не разобраны: недопустимое значение "
                     "«allow=10.1.2.5/24»; служба не откроет эти порты.",
                     "Строка 2, столбец 4: параметры в «5003,readonly» не разобраны: параметр «readonly» действует "
                     "только с modbus-rtu или modbus-tcp; служба не откроет эти порты.",
                     "Строка 3: порт ТСР «x» не число; служба этот порт не откроет.",
                     "Строка 3: параметры доступа (allow=, bind=, maxclients=, exclusive, idle=, readonly, "
                     "writers=) понимает только служба этой версии или новее; прежние версии прочтут их иначе и "
                     "откроют порт для всех — не отдавайте им эту таблицу."}},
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
                    {"Строка 1: порт ТСР «COM3» не число; служба этот порт не откроет.",
                     "Строка 2: порт ТСР «5002 » не число; служба этот порт не откроет."}},
        WarningCase{"SerialSettingsThatDoNotParse",
                    {{"4001", "0", kSerial, "COM3,19200X81", ""}, {"4002", "0", kSerial, "COM4,19200E81", ""},
                     {"4003", "0", kSerial, "COM5,,9600", ""}},
                    {"Строка 1, столбец 4: настройки линии в «COM3,19200X81» не разобраны: «19200X81» не скорость "
                     "и формат линии (как 19200E81); служба не откроет этот порт.",
                     "Строка 3, столбец 4: настройки линии в «COM5,,9600» не разобраны: пустая часть между "
                     "запятыми; служба не откроет этот порт."}},
        WarningCase{"OneDeviceInTwoRows",
                    {{"4001", "0", kSerial, "COM3,19200E81", ""}, {"4002", "0", kSerial, "ttyS0", ""},
                     {"4003", "0", kSerial, "com3,9600", ""}, {"4004", "0", kSerial, "/dev/ttyS2", ""},
                     {"4005", "0", kSerial, "/dev/ttyUSB0", ""}, {"4006", "0", kSerial, "ttyUSB0,rtscts", ""},
                     {"4007", "0", kSerial, "COM1", ""}},
                    {"Одно устройство «COM3» указано в строках 1, 3, 4 (столбец 4); служба откроет его только для "
                     "первой.",
                     "Одно устройство «ttyS0» указано в строках 2, 7 (столбец 4); служба откроет его только для "
                     "первой.",
                     "Одно устройство «/dev/ttyUSB0» указано в строках 5, 6 (столбец 4); служба откроет его только "
                     "для первой."}},
        WarningCase{"TcpRowsAreNoDevices",
                    {{"4001", "0", kTcp, "5001", ""}, {"4002", "0", kTcp, "5001", ""},
                     {"4003", "0", kSerial, "COM3", ""}, {"4004", "0", kSerial, "COM33", ""}},
                    {}},
        WarningCase{"SkippedRowsAreNotJudged", {{"4001", "0", kTcp, "", ""}, {"", "0", kTcp, "x", ""}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class SharedTargetTest : public DocumentTest {};

// The texts the grammar refuses are exactly those the save warns about.
TEST_F(SharedTargetTest, EveryRefusedTargetIsWarnedOfAndNoAcceptedOne) {
  document_.SetRowCount(static_cast<int>(line_settings_cases::ValidTargets().size() +
                                         line_settings_cases::InvalidTargets().size()) + 1);
  int row = 0;
  std::vector<int> refused_rows;
  for (const auto& valid : line_settings_cases::ValidTargets()) {
    // A plain name with no text is not saved, and one device per row.
    if (valid.text.empty()) continue;
    SetRow(++row, {std::to_string(4000 + row), "0", kSerial, valid.text, ""});
  }
  for (const auto& invalid : line_settings_cases::InvalidTargets()) {
    SetRow(++row, {std::to_string(4000 + row), "0", kSerial, invalid.text, ""});
    refused_rows.push_back(row);
  }
  std::vector<int> warned_rows;
  for (const std::string& warning : TableWarnings(document_, Compose().saved_rows)) {
    if (warning.find("настройки линии") == std::string::npos) continue;
    warned_rows.push_back(std::stoi(warning.substr(std::string("Строка ").size())));
  }
  EXPECT_EQ(warned_rows, refused_rows);
}

}  // namespace
}  // namespace ostrel::test
