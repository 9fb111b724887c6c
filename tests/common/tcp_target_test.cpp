/*
 * Holds the text form of a TCP target to its parsed form in both directions. Valid texts are
 * parsed, compared, printed and parsed again; invalid ones must give an error kind, the faulty
 * part and a target that keeps nothing but the port. Text without a comma is checked against
 * StrToIntDef, the plain integer rule. Printing is also tested from hand-built targets, for TCP
 * and serial ones alike, because a round trip alone would not fix the order of the options.
 */
#include "tcp_target.h"

#include "line_settings_cases.h"
#include "table_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using line_settings_cases::Addr6;
using line_settings_cases::Net4;
using line_settings_cases::Net6;
using K = LineSettingsError::Kind;

struct Valid {
  std::string name;
  std::string text;
  // Rows name just the members the text sets; the others keep their defaults, so an option that
  // leaks into the wrong side breaks the comparison.
  TcpTarget target;
};
void PrintTo(const Valid& c, std::ostream* os) { *os << c.name; }

class ValidTcpTargetTest : public ::testing::TestWithParam<Valid> {};

TEST_P(ValidTcpTargetTest, ParsesToWhatItNames) {
  const TcpTargetParse parsed = ParseTcpTarget(GetParam().text);
  // The message after << is evaluated only when the assertion fails, so the error is not
  // dereferenced when there is none.
  ASSERT_TRUE(parsed.ok()) << parsed.error->part;
  EXPECT_EQ(parsed.target, GetParam().target);
}

// The printed text may differ from the input, as "$138A" comes back as "5002", so targets are
// compared and not texts.
TEST_P(ValidTcpTargetTest, PrintsBackToTheSameTarget) {
  const std::string printed = PrintTcpTarget(ParseTcpTarget(GetParam().text).target);
  const TcpTargetParse again = ParseTcpTarget(printed);
  ASSERT_TRUE(again.ok()) << printed;
  EXPECT_EQ(again.target, GetParam().target) << printed;
  // Printing must settle after one pass: a printed text, parsed and printed again, stays the same.
  EXPECT_EQ(PrintTcpTarget(again.target), printed);
}

// The port goes through the integer rule, so hex works: 0x138A is 4096 + 768 + 128 + 10 = 5002. A
// "server-" prefix sends an option to the server side, and the same option may then stand once on
// each side. Option names match in any case. Lists join their entries with "+", and an entry may
// be a bare address or a network with a prefix length. An IPv6 address needs brackets in bind but
// not in allow.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidTcpTargetTest,
    ::testing::Values(
        Valid{"PlainPort", "5002", {.port = 5002}},
        Valid{"HexPortAsEver", "$138A", {.port = 5002}},
        Valid{"LeadingBlanksAsEver", "  5002", {.port = 5002}},
        Valid{"Allow", "5002,allow=10.1.2.0/24", {.port = 5002, .device = {.allow = {Net4(10, 1, 2, 0, 24)}}}},
        Valid{"HexPortWithOptions", "0x138A,bind=127.0.0.3", {.port = 5002, .device = {.bind = IpAddress::V4(127, 0, 0, 3)}}},
        Valid{"ServerSide", "5002,server-allow=10.1.2.7+fd00::/8,server-bind=[::1]",
              {.port = 5002,
               .server = {.bind = Addr6({0, 0, 0, 0, 0, 0, 0, 1}), .allow = {Net4(10, 1, 2, 7), Net6({0xfd00}, 8)}}}},
        Valid{"BothSidesTheirOwnRules", "5002,exclusive,server-maxclients=1,idle=600,server-idle=30",
              {.port = 5002,
               .device = {.exclusive = true, .idle_seconds = 600},
               .server = {.max_clients = 1, .idle_seconds = 30}}},
        Valid{"BothSidesSameOptionInAnyCase", "5002,BIND=[::],Server-Bind=[::],SERVER-EXCLUSIVE",
              {.port = 5002, .device = {.bind = Addr6({})}, .server = {.bind = Addr6({}), .exclusive = true}}},
        Valid{"EveryOption",
              "5002,bind=10.0.0.1,allow=10.0.0.0/8,maxclients=3,idle=5,server-bind=10.0.0.2,"
              "server-allow=::1,server-exclusive,server-idle=7",
              {.port = 5002,
               .device = {.bind = IpAddress::V4(10, 0, 0, 1), .allow = {Net4(10, 0, 0, 0, 8)}, .max_clients = 3,
                          .idle_seconds = 5},
               .server = {.bind = IpAddress::V4(10, 0, 0, 2), .allow = {Net6({0, 0, 0, 0, 0, 0, 0, 1})},
                          .exclusive = true, .idle_seconds = 7}}},
        // Whether the number is a port is the port rule's to say, as before.
        Valid{"PortOutOfRangeIsStillRead", "70000,allow=10.0.0.1", {.port = 70000, .device = {.allow = {Net4(10, 0, 0, 1)}}}},
        Valid{"PortNotANumberReadsAsZero", "x5002z,allow=10.0.0.1", {.port = 0, .device = {.allow = {Net4(10, 0, 0, 1)}}}}),
    [](const auto& info) { return info.param.name; });

struct Invalid {
  std::string name;
  std::string text;
  std::int32_t port;  // what the port reads as all the same
  // The kind, plus the offending text spelled as it stood in the input, except for conflicts,
  // which name the two options.
  LineSettingsError error;
};
void PrintTo(const Invalid& c, std::ostream* os) { *os << c.name; }

class InvalidTcpTargetTest : public ::testing::TestWithParam<Invalid> {};

TEST_P(InvalidTcpTargetTest, IsRefusedAsAWholeWithTheFaultyPart) {
  const TcpTargetParse parsed = ParseTcpTarget(GetParam().text);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(*parsed.error, GetParam().error);
  EXPECT_EQ(parsed.target, TcpTarget{.port = GetParam().port});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidTcpTargetTest,
    ::testing::Values(
        Invalid{"TrailingComma", "5002,", 5002, {K::kEmptyPart, ""}},
        Invalid{"EmptyPartInside", "5002,,allow=10.0.0.1", 5002, {K::kEmptyPart, ""}},
        Invalid{"NoPort", ",allow=10.0.0.1", 0, {K::kEmptyPort, ",allow=10.0.0.1"}},
        Invalid{"BlankPort", "  ,allow=10.0.0.1", 0, {K::kEmptyPort, "  ,allow=10.0.0.1"}},
        Invalid{"BlankAfterComma", "5002, allow=10.0.0.1", 5002, {K::kBlank, " allow=10.0.0.1"}},
        Invalid{"SecondPort", "5002,5003", 5002, {K::kUnknownOption, "5003"}},
        Invalid{"LineSettingsOnATcpEntry", "5002,19200E81", 5002, {K::kUnknownOption, "19200E81"}},
        Invalid{"SerialOptionOnATcpEntry", "5002,rtscts", 5002, {K::kUnknownOption, "rtscts"}},
        Invalid{"UnknownServerOption", "5002,server-readonly", 5002, {K::kUnknownOption, "server-readonly"}},
        Invalid{"ReadOnlyOnATcpEntry", "5002,readonly", 5002, {K::kNeedsModbus, "readonly"}},
        Invalid{"WritersOnATcpEntry", "5002,Writers=10.0.0.1", 5002, {K::kNeedsModbus, "Writers=10.0.0.1"}},
        Invalid{"AllowTwice", "5002,allow=10.0.0.1,ALLOW=10.0.0.2", 5002, {K::kRepeatedOption, "ALLOW=10.0.0.2"}},
        Invalid{"ServerAllowTwice", "5002,server-allow=10.0.0.1,server-allow=10.0.0.2", 5002,
                {K::kRepeatedOption, "server-allow=10.0.0.2"}},
        Invalid{"AllowBad", "5002,allow=10.0.0.0/33", 5002, {K::kBadValue, "allow=10.0.0.0/33"}},
        Invalid{"ServerBindWithoutBrackets", "5002,server-bind=::1", 5002, {K::kBadValue, "server-bind=::1"}},
        Invalid{"ServerIdleZero", "5002,server-idle=0", 5002, {K::kBadValue, "server-idle=0"}},
        Invalid{"ServerPrefixAlone", "5002,server-", 5002, {K::kUnknownOption, "server-"}},
        Invalid{"ExclusiveAndMaxClients", "5002,exclusive,maxclients=2", 5002, {K::kConflict, "maxclients,exclusive"}},
        Invalid{"ServerExclusiveAndMaxClients", "5002,server-maxclients=2,server-exclusive", 5002,
                {K::kConflict, "server-maxclients,server-exclusive"}},
        Invalid{"OptionsWithAPortNotANumber", "x,allow=10.0.0.1,bogus", 0, {K::kUnknownOption, "bogus"}}),
    [](const auto& info) { return info.param.name; });

// A Target without options is read exactly as the integer-text rule always
// read it, whatever it holds.
TEST(TcpTargetTest, AWholeTargetWithoutACommaReadsAsBefore) {
  // Some of these fail the integer rule and must still parse without error, as port 0:
  // "2147483648" overflows and "5002 " has a trailing blank. "-5" and "70000" keep their values.
  // Empty text is accepted here, although an empty port followed by options is refused.
  for (const std::string text : {"5002", "  5002", "$138A", "-5", "2147483648", "", "x", "5002 ", "0x", "70000"}) {
    const TcpTargetParse parsed = ParseTcpTarget(text);
    EXPECT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(parsed.target, TcpTarget{.port = StrToIntDef(text, 0)}) << text;
  }
}

struct PrintCase {
  std::string name;
  TcpTarget target;
  std::string text;
};
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class PrintTcpTargetTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintTcpTargetTest, WritesTheOptionsInTheirOrder) { EXPECT_EQ(PrintTcpTarget(GetParam().target), GetParam().text); }

// Members left at their defaults print nothing, so a bare port stays a bare number. Device options
// come first, then the server's with their prefix, and within a side the order is bind, allow,
// client rule, idle. A single host is written without a prefix length, and an IPv6 address gets
// brackets in bind alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintTcpTargetTest,
    ::testing::Values(
        PrintCase{"PortAlone", {.port = 5002}, "5002"},
        PrintCase{"DeviceSideThenServerSide",
                  {.port = 5002,
                   .device = {.idle_seconds = 9},
                   .server = {.bind = Addr6({}), .allow = {Net4(10, 0, 0, 0, 8), Net6({0xfd00, 0, 0, 0, 0, 0, 0, 1})},
                              .max_clients = 2}},
                  "5002,idle=9,server-bind=[::],server-allow=10.0.0.0/8+fd00::1,server-maxclients=2"},
        PrintCase{"EachSideBindAllowRulesInOrder",
                  {.port = 1,
                   .device = {.bind = IpAddress::V4(127, 0, 0, 3), .allow = {Net4(127, 0, 0, 1)}, .exclusive = true,
                              .idle_seconds = 60}},
                  "1,bind=127.0.0.3,allow=127.0.0.1,exclusive,idle=60"}),
    [](const auto& info) { return info.param.name; });

// The serial Target prints the gateway's write rules after its other
// options, and the incoming port's options last.
TEST(SerialTargetOptionsTest, PrintInAFixedOrder) {
  // The line settings are left at their defaults here, yet "9600N81" is still written out, unlike
  // the other defaults.
  const SerialTarget target{"COM1",
                            {.modbus = ModbusMode::kTcp,
                             .modbus_readonly = true,
                             .listener = {.bind = Addr6({0, 0, 0, 0, 0, 0, 0, 1}), .allow = {Net6({0xfd00}, 8)}}}};
  EXPECT_EQ(PrintSerialTarget(target), "COM1,9600N81,modbus-tcp,readonly,bind=[::1],allow=fd00::/8");
  // Without a Modbus mode the listener's options follow the serial ones directly, and they carry
  // no "server-" prefix.
  const SerialTarget raw{"ttyS0", {.rtscts = true, .listener = {.max_clients = 2, .idle_seconds = 30}}};
  EXPECT_EQ(PrintSerialTarget(raw), "ttyS0,9600N81,rtscts,maxclients=2,idle=30");
  // Writers use the same list form as allow: entries joined by "+", a single host without its
  // prefix length.
  const SerialTarget writers{"COM2", {.modbus = ModbusMode::kRtu, .modbus_writers = {Net4(10, 1, 2, 7), Net4(10, 1, 3, 0, 24)}}};
  EXPECT_EQ(PrintSerialTarget(writers), "COM2,9600N81,modbus-rtu,writers=10.1.2.7+10.1.3.0/24");
}

}  // namespace
}  // namespace ostrel
