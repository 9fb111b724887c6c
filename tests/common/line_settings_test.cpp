#include "line_settings.h"

#include "line_settings_cases.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel {
namespace {

using line_settings_cases::Invalid;
using line_settings_cases::Valid;

class ValidTargetTest : public ::testing::TestWithParam<Valid> {};

TEST_P(ValidTargetTest, ParsesToWhatItNames) {
  const SerialTargetParse parsed = ParseSerialTarget(GetParam().text);
  ASSERT_TRUE(parsed.ok()) << parsed.error->part;
  EXPECT_EQ(parsed.target, GetParam().target);
}

TEST_P(ValidTargetTest, PrintsBackToTheSameSettings) {
  const std::string printed = PrintSerialTarget(ParseSerialTarget(GetParam().text).target);
  const SerialTargetParse again = ParseSerialTarget(printed);
  ASSERT_TRUE(again.ok()) << printed;
  EXPECT_EQ(again.target, GetParam().target) << printed;
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidTargetTest, ::testing::ValuesIn(line_settings_cases::ValidTargets()),
                         [](const auto& info) { return info.param.name; });

class InvalidTargetTest : public ::testing::TestWithParam<Invalid> {};

TEST_P(InvalidTargetTest, IsRefusedWithTheFaultyPart) {
  const SerialTargetParse parsed = ParseSerialTarget(GetParam().text);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(*parsed.error, GetParam().error);
  // The settings never half apply: a refused text names the default line.
  EXPECT_EQ(parsed.target.line, LineSettings{});
  EXPECT_EQ(parsed.target.port, PortNameOf(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidTargetTest, ::testing::ValuesIn(line_settings_cases::InvalidTargets()),
                         [](const auto& info) { return info.param.name; });

struct PrintCase {
  std::string name;
  SerialTarget target;
  std::string text;
};
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class PrintTargetTest : public ::testing::TestWithParam<PrintCase> {};

// The configurator writes these texts into the table, where the operator
// reads them.
TEST_P(PrintTargetTest, WritesTheCanonicalForm) { EXPECT_EQ(PrintSerialTarget(GetParam().target), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintTargetTest,
    ::testing::Values(
        PrintCase{"DefaultIsThePlainName", {"COM3", {}}, "COM3"},
        PrintCase{"TrailingBlanksKept", {"COM3 ", {.baud = 19200}}, "COM3 ,19200N81"},
        PrintCase{"FullLineAlways", {"COM3", {.baud = 19200, .parity = Parity::kEven}}, "COM3,19200E81"},
        PrintCase{"FiveBitsOneAndAHalf", {"ttyS0", {.baud = 110, .data_bits = 5, .stop_bits = 2}}, "ttyS0,110N52"},
        PrintCase{"OptionsInTheirOrder",
                  {"COM1", {.dtr = true, .rs485 = true, .rs485_before_ms = 2, .rs485_after_ms = 0}},
                  "COM1,9600N81,dtr=on,rs485=2:0"},
        PrintCase{"FlowControls", {"COM1", {.parity = Parity::kMark, .rtscts = true, .xonxoff = true}},
                  "COM1,9600M81,rtscts,xonxoff"},
        PrintCase{"ControlLineOnlyWhenOn", {"COM1", {.rts = true}}, "COM1,9600N81,rts=on"},
        PrintCase{"UnitsLastOfTheGatewaysOptionsRenumberingOnlyWhenItRenumbers",
                  {"COM1", {.modbus = ModbusMode::kTcp, .modbus_readonly = true, .modbus_units = UnitRange{7, 7, 7}}},
                  "COM1,9600N81,modbus-tcp,readonly,units=7"},
        PrintCase{"UnitsRangeAndItsLineIds",
                  {"COM1", {.modbus = ModbusMode::kRtu, .modbus_units = UnitRange{101, 120, 1},
                            .listener = {.bind = IpAddress::V4(127, 0, 0, 1)}}},
                  "COM1,9600N81,modbus-rtu,units=101-120:1,bind=127.0.0.1"}),
    [](const auto& info) { return info.param.name; });

struct SplitCase {
  std::string name;
  std::string text;
  std::string port;
  std::string settings;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitTargetTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTargetTest, TheFirstCommaEndsTheName) {
  EXPECT_EQ(PortNameOf(GetParam().text), GetParam().port);
  EXPECT_EQ(SettingsTextOf(GetParam().text), GetParam().settings);
  EXPECT_EQ(std::string(PortNameOf(GetParam().text)) + std::string(SettingsTextOf(GetParam().text)),
            GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitTargetTest,
                         ::testing::Values(SplitCase{"Plain", "COM3", "COM3", ""},
                                           SplitCase{"Empty", "", "", ""},
                                           SplitCase{"Settings", "COM3,19200E81", "COM3", ",19200E81"},
                                           SplitCase{"UnparsableKept", "COM3, x,,", "COM3", ", x,,"},
                                           SplitCase{"BlanksBeforeComma", "COM3  ,9600", "COM3  ", ",9600"},
                                           SplitCase{"OnlyComma", ",", "", ","}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel
