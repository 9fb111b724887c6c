// Target texts with what they name, and texts that must be refused with why:
// one table for every reader of the grammar (the grammar's own tests, the
// service, the configurator's save warnings).
#pragma once

#include "line_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::line_settings_cases {

struct Valid {
  std::string name;  // [A-Za-z0-9_] only: it names the test case
  std::string text;
  SerialTarget target;
};
inline void PrintTo(const Valid& c, std::ostream* os) { *os << c.name; }

struct Invalid {
  std::string name;
  std::string text;
  LineSettingsError error;
};
inline void PrintTo(const Invalid& c, std::ostream* os) { *os << c.name; }

// Networks spelled out byte by byte, so that an expected value never comes
// from the reader under test.
inline IpNetwork Net4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, int prefix = 32) {
  return {IpAddress::V4(a, b, c, d), prefix};
}
inline IpAddress Addr6(std::array<std::uint16_t, 8> groups) {
  IpAddress address;
  address.family = IpAddress::Family::kV6;
  for (std::size_t i = 0; i < 8; ++i) {
    address.bytes[i * 2] = static_cast<std::uint8_t>(groups[i] >> 8);
    address.bytes[i * 2 + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
  }
  return address;
}
inline IpNetwork Net6(std::array<std::uint16_t, 8> groups, int prefix = 128) { return {Addr6(groups), prefix}; }

inline const std::vector<Valid>& ValidTargets() {
  using P = Parity;
  static const std::vector<Valid> cases{
      {"PlainName", "COM3", {"COM3", {}}},
      {"EmptyText", "", {"", {}}},
      {"PlainNameKeepsTrailingBlanks", "COM3  ", {"COM3  ", {}}},
      {"NameBlanksBeforeCommaKept", "COM3 ,19200", {"COM3 ", {.baud = 19200}}},
      {"ModbusDefault", "COM3,19200E81", {"COM3", {.baud = 19200, .parity = P::kEven}}},
      {"ById9600N82", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0,9600N82",
       {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", {.stop_bits = 2}}},
      {"BaudThenOption", "ttyUSB0,38400,rtscts", {"ttyUSB0", {.baud = 38400, .rtscts = true}}},
      {"ParityOnly", "COM3,19200E", {"COM3", {.baud = 19200, .parity = P::kEven}}},
      {"BaudOnly", "COM3,115200", {"COM3", {.baud = 115200}}},
      {"ParityAndDataBits", "COM3,1200O7", {"COM3", {.baud = 1200, .parity = P::kOdd, .data_bits = 7}}},
      {"LowerCaseParity", "COM3,9600n82", {"COM3", {.stop_bits = 2}}},
      {"MarkParity", "COM3,9600M81", {"COM3", {.parity = P::kMark}}},
      {"SpaceParityLowerCase", "COM3,9600s81", {"COM3", {.parity = P::kSpace}}},
      {"FiveBitsTwoStop", "COM3,300N52", {"COM3", {.baud = 300, .data_bits = 5, .stop_bits = 2}}},
      {"SixBits", "COM3,4800E61", {"COM3", {.baud = 4800, .parity = P::kEven, .data_bits = 6}}},
      {"RateOffTheClassicList", "COM3,250000", {"COM3", {.baud = 250000}}},
      {"HighestBaud", "COM3,4294967295", {"COM3", {.baud = 4294967295u}}},
      {"LeadingZeroBaud", "COM3,019200", {"COM3", {.baud = 19200}}},
      {"OptionsWithoutLine", "COM3,xonxoff", {"COM3", {.xonxoff = true}}},
      {"BothFlowControls", "ttyS0,xonxoff,rtscts", {"ttyS0", {.rtscts = true, .xonxoff = true}}},
      {"ControlLinesOn", "COM3,dtr=on,rts=on", {"COM3", {.dtr = true, .rts = true}}},
      {"ControlLineOffIsTheDefault", "COM3,dtr=off", {"COM3", {}}},
      {"OptionsInAnyCase", "COM3,9600,RTSCTS,Dtr=ON", {"COM3", {.rtscts = true, .dtr = true}}},
      {"Rs485", "COM3,19200E81,rs485", {"COM3", {.baud = 19200, .parity = P::kEven, .rs485 = true}}},
      {"Rs485Delays", "ttyS1,rs485=2:3", {"ttyS1", {.rs485 = true, .rs485_before_ms = 2, .rs485_after_ms = 3}}},
      {"Rs485ZeroDelaysAreNone", "ttyS1,rs485=0:0", {"ttyS1", {.rs485 = true}}},
      {"Rs485AndControlLine", "ttyS1,9600,rs485,dtr=on", {"ttyS1", {.dtr = true, .rs485 = true}}},
      {"ExplicitDefaultLine", "COM3,9600N81", {"COM3", {}}},
      {"ModbusTcpGateway", "COM3,19200E81,modbus-tcp",
       {"COM3", {.baud = 19200, .parity = P::kEven, .modbus = ModbusMode::kTcp}}},
      {"ModbusRtuGateway", "COM3,19200E81,modbus-rtu",
       {"COM3", {.baud = 19200, .parity = P::kEven, .modbus = ModbusMode::kRtu}}},
      {"ModbusEveryOption", "ttyUSB0,9600,modbus-tcp,timeout=250,broadcast,silence=40",
       {"ttyUSB0",
        {.modbus = ModbusMode::kTcp, .modbus_timeout_ms = 250, .modbus_broadcast = true, .modbus_silence_ms = 40}}},
      {"ModbusOptionsBeforeTheModeInAnyCase", "COM3,Timeout=300,MODBUS-RTU",
       {"COM3", {.modbus = ModbusMode::kRtu, .modbus_timeout_ms = 300}}},
      {"ModbusSilenceOfThreeAndAHalfCharactersOnly", "COM3,modbus-rtu,silence=0",
       {"COM3", {.modbus = ModbusMode::kRtu, .modbus_silence_ms = 0}}},
      {"ModbusDefaultTimeoutWrittenOut", "COM3,modbus-rtu,timeout=1000", {"COM3", {.modbus = ModbusMode::kRtu}}},
      {"ModbusOverHardwareFlowControl", "COM3,19200E81,rtscts,modbus-rtu",
       {"COM3", {.baud = 19200, .parity = P::kEven, .rtscts = true, .modbus = ModbusMode::kRtu}}},
      {"ModbusGuardAfterEveryAnswer", "COM3,modbus-tcp,guard=40",
       {"COM3", {.modbus = ModbusMode::kTcp, .modbus_guard_ms = 40}}},
      {"ModbusRetriesAndQuarantine", "COM3,modbus-rtu,retries=2,quarantine=3",
       {"COM3", {.modbus = ModbusMode::kRtu, .modbus_retries = 2, .modbus_quarantine = 3}}},
      {"AllowList", "COM3,19200E81,allow=10.1.2.0/24+10.1.3.7",
       {"COM3", {.baud = 19200, .parity = P::kEven, .listener = {.allow = {Net4(10, 1, 2, 0, 24), Net4(10, 1, 3, 7)}}}}},
      {"AllowBothFamilies", "COM3,allow=10.1.2.0/24+fd00::/8+127.0.0.1+::1",
       {"COM3",
        {.listener = {.allow = {Net4(10, 1, 2, 0, 24), Net6({0xfd00}, 8), Net4(127, 0, 0, 1),
                                Net6({0, 0, 0, 0, 0, 0, 0, 1})}}}}},
      {"AllowEveryIpv4Address", "COM3,allow=0.0.0.0/0", {"COM3", {.listener = {.allow = {Net4(0, 0, 0, 0, 0)}}}}},
      {"AllowMappedAndUpperCaseIpv6", "COM3,allow=::FFFF:10.1.2.7+FD00::ABCD",
       {"COM3",
        {.listener = {.allow = {Net6({0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0207}),
                                Net6({0xfd00, 0, 0, 0, 0, 0, 0, 0xabcd})}}}}},
      {"BindIpv4", "COM3,bind=127.0.0.3", {"COM3", {.listener = {.bind = IpAddress::V4(127, 0, 0, 3)}}}},
      {"BindIpv6Loopback", "COM3,bind=[::1]", {"COM3", {.listener = {.bind = Addr6({0, 0, 0, 0, 0, 0, 0, 1})}}}},
      {"BindDualStack", "COM3,bind=[::]", {"COM3", {.listener = {.bind = Addr6({})}}}},
      {"BindEveryIpv4AddressWrittenOut", "COM3,bind=0.0.0.0",
       {"COM3", {.listener = {.bind = IpAddress::V4(0, 0, 0, 0)}}}},
      {"GatewayAllowedAndBound", "COM3,19200E81,modbus-tcp,allow=10.1.2.0/24,bind=10.0.0.5",
       {"COM3",
        {.baud = 19200,
         .parity = P::kEven,
         .modbus = ModbusMode::kTcp,
         .listener = {.bind = IpAddress::V4(10, 0, 0, 5), .allow = {Net4(10, 1, 2, 0, 24)}}}}},
      {"ReadOnlyGateway", "COM3,modbus-rtu,readonly", {"COM3", {.modbus = ModbusMode::kRtu, .modbus_readonly = true}}},
      {"GatewayWriters", "COM3,modbus-tcp,writers=10.1.2.7+fd00::/64",
       {"COM3",
        {.modbus = ModbusMode::kTcp, .modbus_writers = {Net4(10, 1, 2, 7), Net6({0xfd00}, 64)}}}},
      {"GatewayUnitsRenumbered", "COM3,modbus-tcp,units=101-120:1",
       {"COM3", {.modbus = ModbusMode::kTcp, .modbus_units = UnitRange{101, 120, 1}}}},
      {"GatewayUnitsOwnIds", "COM3,19200E81,modbus-rtu,UNITS=1-247",
       {"COM3", {.baud = 19200, .parity = P::kEven, .modbus = ModbusMode::kRtu, .modbus_units = UnitRange{1, 247, 1}}}},
      {"GatewayOneUnitAboveTheLineIds", "COM3,units=255:1,modbus-tcp",
       {"COM3", {.modbus = ModbusMode::kTcp, .modbus_units = UnitRange{255, 255, 1}}}},
      {"WriteRulesBeforeTheModeInAnyCase", "COM3,READONLY,Allow=10.0.0.0/8,MODBUS-TCP",
       {"COM3",
        {.modbus = ModbusMode::kTcp, .modbus_readonly = true, .listener = {.allow = {Net4(10, 0, 0, 0, 8)}}}}},
      {"RawClientRules", "ttyUSB0,9600,maxclients=4,idle=300",
       {"ttyUSB0", {.listener = {.max_clients = 4, .idle_seconds = 300}}}},
      {"RawExclusive", "COM3,exclusive,idle=1", {"COM3", {.listener = {.exclusive = true, .idle_seconds = 1}}}},
      {"RawClientRulesAtTheirLimits", "COM3,maxclients=10000,idle=86400",
       {"COM3", {.listener = {.max_clients = 10000, .idle_seconds = 86400}}}},
      {"RawEveryListenerOptionInAnyCase", "COM3,rtscts,IDLE=60,Exclusive,ALLOW=10.1.2.0/24,bind=[fd00::3]",
       {"COM3",
        {.rtscts = true,
         .listener = {.bind = Addr6({0xfd00, 0, 0, 0, 0, 0, 0, 3}),
                      .allow = {Net4(10, 1, 2, 0, 24)},
                      .exclusive = true,
                      .idle_seconds = 60}}}},
  };
  return cases;
}

inline const std::vector<Invalid>& InvalidTargets() {
  using K = LineSettingsError::Kind;
  static const std::vector<Invalid> cases{
      {"TrailingComma", "COM3,", {K::kEmptyPart, ""}},
      {"EmptyPartInside", "COM3,,19200", {K::kEmptyPart, ""}},
      {"EmptyPartAtEnd", "COM3,19200,", {K::kEmptyPart, ""}},
      {"NoPortName", ",19200E81", {K::kEmptyPort, ",19200E81"}},
      {"BlankAfterComma", "COM3, 19200", {K::kBlank, " 19200"}},
      {"BlankAtEnd", "COM3,19200 ", {K::kBlank, "19200 "}},
      {"BlankInOption", "COM3,19200,dtr= on", {K::kBlank, "dtr= on"}},
      {"TabInLine", "COM3,19200\tE81", {K::kBlank, "19200\tE81"}},
      {"ZeroBaud", "COM3,0", {K::kZeroBaud, "0"}},
      {"ZeroBaudWithFrame", "COM3,000E81", {K::kZeroBaud, "000E81"}},
      {"TwoLines", "COM3,19200,9600", {K::kTwoLines, "9600"}},
      {"LineAfterOption", "COM3,rtscts,19200", {K::kLineAfterOption, "19200"}},
      {"UnknownParity", "COM3,19200X81", {K::kBadLine, "19200X81"}},
      {"NineDataBits", "COM3,19200E91", {K::kBadLine, "19200E91"}},
      {"FourDataBits", "COM3,19200E41", {K::kBadLine, "19200E41"}},
      {"ThreeStopBits", "COM3,19200E83", {K::kBadLine, "19200E83"}},
      {"TrailingText", "COM3,19200E810", {K::kBadLine, "19200E810"}},
      {"LetterForStopBits", "COM3,19200E8N", {K::kBadLine, "19200E8N"}},
      {"BaudPastThirtyTwoBits", "COM3,4294967296", {K::kBadLine, "4294967296"}},
      {"BaudOfElevenDigits", "COM3,00000009600", {K::kBadLine, "00000009600"}},
      {"UnknownOption", "COM3,turbo", {K::kUnknownOption, "turbo"}},
      {"NegativeBaud", "COM3,-9600", {K::kUnknownOption, "-9600"}},
      {"RepeatedOption", "COM3,rtscts,rtscts", {K::kRepeatedOption, "rtscts"}},
      {"RepeatedInOtherCase", "COM3,dtr=on,DTR=off", {K::kRepeatedOption, "DTR=off"}},
      {"Rs485Twice", "COM3,rs485,rs485=1:1", {K::kRepeatedOption, "rs485=1:1"}},
      {"ControlLineWithoutLevel", "COM3,dtr", {K::kBadValue, "dtr"}},
      {"ControlLineBadLevel", "COM3,rts=yes", {K::kBadValue, "rts=yes"}},
      {"FlagWithValue", "COM3,rtscts=on", {K::kBadValue, "rtscts=on"}},
      {"Rs485OneDelay", "COM3,rs485=5", {K::kBadValue, "rs485=5"}},
      {"Rs485MissingAfter", "COM3,rs485=5:", {K::kBadValue, "rs485=5:"}},
      {"Rs485MissingBefore", "COM3,rs485=:5", {K::kBadValue, "rs485=:5"}},
      {"Rs485ThreeDelays", "COM3,rs485=1:2:3", {K::kBadValue, "rs485=1:2:3"}},
      {"Rs485NegativeDelay", "COM3,rs485=-1:0", {K::kBadValue, "rs485=-1:0"}},
      {"HardwareFlowAndRs485", "COM3,rtscts,rs485", {K::kConflict, "rtscts,rs485"}},
      {"HardwareFlowAndRtsLevel", "COM3,rts=off,rtscts", {K::kConflict, "rtscts,rts"}},
      {"Rs485AndRtsLevel", "COM3,rs485=1:1,rts=on", {K::kConflict, "rs485,rts"}},
      {"BothModbusModes", "COM3,modbus-rtu,modbus-tcp", {K::kConflict, "modbus-rtu,modbus-tcp"}},
      {"SoftwareFlowControlUnderAnRtuGateway", "COM3,19200E81,xonxoff,modbus-rtu",
       {K::kConflict, "xonxoff,modbus-rtu"}},
      {"SoftwareFlowControlUnderATcpGatewayInAnyCase", "COM3,MODBUS-TCP,XonXoff", {K::kConflict, "xonxoff,modbus-tcp"}},
      {"ModbusModeTwice", "COM3,modbus-tcp,modbus-tcp", {K::kRepeatedOption, "modbus-tcp"}},
      {"TimeoutWithoutModbus", "COM3,19200,timeout=500", {K::kNeedsModbus, "timeout"}},
      {"BroadcastWithoutModbus", "COM3,broadcast", {K::kNeedsModbus, "broadcast"}},
      {"SilenceWithoutModbus", "COM3,silence=5", {K::kNeedsModbus, "silence"}},
      {"GuardWithoutModbus", "COM3,guard=5", {K::kNeedsModbus, "guard"}},
      {"RetriesWithoutModbus", "COM3,retries=1", {K::kNeedsModbus, "retries"}},
      {"TooManyRetries", "COM3,modbus-tcp,retries=6", {K::kBadValue, "retries=6"}},
      {"QuarantineOfNone", "COM3,modbus-tcp,quarantine=0", {K::kBadValue, "quarantine=0"}},
      {"ZeroTimeout", "COM3,modbus-tcp,timeout=0", {K::kBadValue, "timeout=0"}},
      {"TimeoutWithoutValue", "COM3,modbus-tcp,timeout", {K::kBadValue, "timeout"}},
      {"NegativeTimeout", "COM3,modbus-tcp,timeout=-5", {K::kBadValue, "timeout=-5"}},
      {"TimeoutInSeconds", "COM3,modbus-tcp,timeout=1s", {K::kBadValue, "timeout=1s"}},
      {"BroadcastWithValue", "COM3,modbus-rtu,broadcast=on", {K::kBadValue, "broadcast=on"}},
      {"SilenceWithoutValue", "COM3,modbus-rtu,silence", {K::kBadValue, "silence"}},
      {"AllowEmpty", "COM3,allow=", {K::kBadValue, "allow="}},
      {"AllowWithoutValue", "COM3,allow", {K::kBadValue, "allow"}},
      {"AllowEmptyItem", "COM3,allow=10.0.0.1+", {K::kBadValue, "allow=10.0.0.1+"}},
      {"AllowEmptyItemInside", "COM3,allow=10.0.0.1++10.0.0.2", {K::kBadValue, "allow=10.0.0.1++10.0.0.2"}},
      {"AllowHostBitsSet", "COM3,allow=10.1.2.5/24", {K::kBadValue, "allow=10.1.2.5/24"}},
      {"AllowPrefixTooLong", "COM3,allow=10.0.0.0/33", {K::kBadValue, "allow=10.0.0.0/33"}},
      {"AllowLeadingZeroOctet", "COM3,allow=10.01.2.3", {K::kBadValue, "allow=10.01.2.3"}},
      {"AllowOctetTooLarge", "COM3,allow=10.1.2.256", {K::kBadValue, "allow=10.1.2.256"}},
      {"AllowSameNetworkTwice", "COM3,allow=10.0.0.1+10.0.0.1", {K::kBadValue, "allow=10.0.0.1+10.0.0.1"}},
      {"AllowIpv6TwoGaps", "COM3,allow=fd00::1::2", {K::kBadValue, "allow=fd00::1::2"}},
      {"AllowIpv6Zone", "COM3,allow=fe80::1%eth0", {K::kBadValue, "allow=fe80::1%eth0"}},
      {"AllowIpv6InBrackets", "COM3,allow=[::1]", {K::kBadValue, "allow=[::1]"}},
      {"AllowHostName", "COM3,allow=plc.local", {K::kBadValue, "allow=plc.local"}},
      {"AllowTwice", "COM3,allow=10.0.0.1,allow=10.0.0.2", {K::kRepeatedOption, "allow=10.0.0.2"}},
      {"BindIpv6WithoutBrackets", "COM3,bind=::1", {K::kBadValue, "bind=::1"}},
      {"BindIpv4InBrackets", "COM3,bind=[127.0.0.1]", {K::kBadValue, "bind=[127.0.0.1]"}},
      {"BindEmptyBrackets", "COM3,bind=[]", {K::kBadValue, "bind=[]"}},
      {"BindNetwork", "COM3,bind=10.0.0.0/8", {K::kBadValue, "bind=10.0.0.0/8"}},
      {"BindTwoAddresses", "COM3,bind=10.0.0.1+10.0.0.2", {K::kBadValue, "bind=10.0.0.1+10.0.0.2"}},
      {"BindTwiceInOtherCase", "COM3,bind=10.0.0.1,BIND=10.0.0.2", {K::kRepeatedOption, "BIND=10.0.0.2"}},
      {"ReadOnlyWithoutModbus", "COM3,readonly", {K::kNeedsModbus, "readonly"}},
      {"UnitsWithoutModbus", "COM3,19200,units=1-10", {K::kNeedsModbus, "units"}},
      {"UnitsWithoutValue", "COM3,modbus-tcp,units", {K::kBadValue, "units"}},
      {"UnitsPastTheLineIdsUnrenumbered", "COM3,modbus-tcp,units=240-250", {K::kBadValue, "units=240-250"}},
      {"UnitsRenumberedPastTheLineIds", "COM3,modbus-tcp,units=1-10:240", {K::kBadValue, "units=1-10:240"}},
      {"UnitsBackwards", "COM3,modbus-rtu,units=20-10", {K::kBadValue, "units=20-10"}},
      {"UnitsZero", "COM3,modbus-rtu,units=0-10", {K::kBadValue, "units=0-10"}},
      {"UnitsTwice", "COM3,modbus-rtu,units=1-5,units=6-9", {K::kRepeatedOption, "units=6-9"}},
      {"WritersWithoutModbus", "COM3,19200,writers=10.0.0.1", {K::kNeedsModbus, "writers"}},
      {"ReadOnlyWithValue", "COM3,modbus-tcp,readonly=on", {K::kBadValue, "readonly=on"}},
      {"WritersEmpty", "COM3,modbus-tcp,writers=", {K::kBadValue, "writers="}},
      {"ReadOnlyAndWriters", "COM3,modbus-tcp,writers=10.0.0.1,readonly", {K::kConflict, "readonly,writers"}},
      {"MaxClientsOnAGateway", "COM3,modbus-tcp,maxclients=2", {K::kConflict, "modbus-tcp,maxclients"}},
      {"ExclusiveOnAnRtuGateway", "COM3,exclusive,modbus-rtu", {K::kConflict, "modbus-rtu,exclusive"}},
      {"IdleOnAGateway", "COM3,modbus-rtu,idle=30", {K::kConflict, "modbus-rtu,idle"}},
      {"MaxClientsZero", "COM3,maxclients=0", {K::kBadValue, "maxclients=0"}},
      {"MaxClientsPastTheLimit", "COM3,maxclients=10001", {K::kBadValue, "maxclients=10001"}},
      {"MaxClientsLeadingZero", "COM3,maxclients=04", {K::kBadValue, "maxclients=04"}},
      {"MaxClientsWithoutValue", "COM3,maxclients", {K::kBadValue, "maxclients"}},
      {"IdleZero", "COM3,idle=0", {K::kBadValue, "idle=0"}},
      {"IdlePastADay", "COM3,idle=86401", {K::kBadValue, "idle=86401"}},
      {"IdleInMinutes", "COM3,idle=5m", {K::kBadValue, "idle=5m"}},
      {"ExclusiveWithValue", "COM3,exclusive=on", {K::kBadValue, "exclusive=on"}},
      {"ExclusiveAndMaxClients", "COM3,maxclients=2,exclusive", {K::kConflict, "maxclients,exclusive"}},
      {"ServerSideOnASerialEntry", "COM3,server-allow=10.0.0.1", {K::kUnknownOption, "server-allow=10.0.0.1"}},
      {"LineAfterAListenerOption", "COM3,allow=10.0.0.1,19200", {K::kLineAfterOption, "19200"}},
      {"BlankInAList", "COM3,allow=10.0.0.1+ 10.0.0.2", {K::kBlank, "allow=10.0.0.1+ 10.0.0.2"}},
  };
  return cases;
}

}  // namespace ostrel::line_settings_cases
