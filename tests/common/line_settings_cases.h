// Target texts with what they name, and texts that must be refused with why:
// one table for every reader of the grammar (the grammar's own tests, the
// service, the configurator's save warnings).
#pragma once

#include "line_settings.h"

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
  };
  return cases;
}

}  // namespace ostrel::line_settings_cases
