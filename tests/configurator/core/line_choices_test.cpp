// The settings picker's items: what choosing each does to a Target text.
#include "line_choices.h"
#include "line_settings_cases.h"
#include "operator_texts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::test {

using namespace configurator;

namespace {

using Outcome = ChosenLine::Outcome;
using Kind = ostrel::LineSettingsError::Kind;
using ostrel::Parity;

// Tests the items of the settings picker from both ends: which items are listed and marked for a
// Target text, and what text comes out when one is applied. The small builders here make a choice
// by hand, so a case can also apply an item that the list would not offer for its text. A table of
// written-out cases fixes the exact results; a second suite applies each listed item to the shared
// valid targets and lists the items again for the result. The last tests compare the Russian texts
// of items and refusals.
LineChoice Baud(std::uint32_t baud) { return {.what = LineChoice::What::kBaud, .baud = baud}; }
LineChoice Frame(Parity parity, int data_bits, int stop_bits) {
  // The frame's members are given by position: parity, data bits, stop bits. Parity comes first
  // here, unlike in the "8E1" of the item's text, so Frame(Parity::kEven, 7, 1) is 7E1.
  return {.what = LineChoice::What::kFrame, .frame = {parity, data_bits, stop_bits}};
}
// "on" is the state the choice asks for, not the one the target has now.
LineChoice Option(LineOption option, bool on) { return {.what = LineChoice::What::kOption, .option = option, .on = on}; }
LineChoice Timeout(std::uint32_t ms) {
  // The four value builders differ only in the LineValue they name and share the one number
  // "amount". Members left out keep their defaults, which the comparison in EveryChoiceTest relies
  // on.
  return {.what = LineChoice::What::kValue, .value = LineValue::kTimeout, .amount = ms};
}
LineChoice Guard(std::uint32_t ms) { return {.what = LineChoice::What::kValue, .value = LineValue::kGuard, .amount = ms}; }
LineChoice Retries(std::uint32_t n) {
  return {.what = LineChoice::What::kValue, .value = LineValue::kRetries, .amount = n};
}
LineChoice Quarantine(std::uint32_t n) {
  return {.what = LineChoice::What::kValue, .value = LineValue::kQuarantine, .amount = n};
}

struct ChoiceCase {
  const char* name;
  std::string target;
  LineChoice choice;
  Outcome outcome;
  std::string after;  // kWritten: the new Target
};
// Has to stay in the namespace of ChoiceCase for GoogleTest to find it.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class LineChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(LineChoiceTest, RewritesTheSettingsAfterTheName) {
  const ChoiceCase& c = GetParam();
  const ChosenLine chosen = ApplyLineChoice(c.target, c.choice);
  EXPECT_EQ(chosen.outcome, c.outcome);
  // Only a written outcome has a text to expect. For the other three "after" is empty, so a target
  // returned beside a refusal fails here.
  EXPECT_EQ(chosen.target, c.after);
  // An error comes with a text that does not parse and with a choice that does not suit the line.
  // A missing port has an outcome of its own and carries no error.
  EXPECT_EQ(chosen.error.has_value(), c.outcome == Outcome::kUnparsable || c.outcome == Outcome::kRefused);
  // A second look at the result through the parser itself: an expected text that is mistyped in
  // the table would match a wrong result above but fail here.
  if (c.outcome == Outcome::kWritten) {
    EXPECT_TRUE(ostrel::ParseSerialTarget(chosen.target).ok()) << chosen.target;
  }
}

// A long port name with dashes and underscores but no comma, so all of it belongs to the port and
// has to come back unchanged.
const std::string kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// The result is the port as typed, then speed and frame in full, then options. "COM3" with 19200
// chosen becomes "COM3,19200N81". If speed, frame and the picker's options are all at their
// defaults they are left out: "COM3,9600E81" with 8N1 chosen is "COM3" again. Options the picker
// does not offer keep their spelling, and some move behind the others, as Writers does. An option
// that cannot stand beside the chosen one is taken away, while a choice that needs a gateway, or
// cannot go with one, is refused. A blank port is reported before the settings are judged.
INSTANTIATE_TEST_SUITE_P(
    Targets, LineChoiceTest,
    ::testing::Values(
        ChoiceCase{"FrameKeepsSpeedAndOptions", "COM3,19200N81,rtscts", Frame(Parity::kEven, 8, 1), Outcome::kWritten,
                   "COM3,19200E81,rtscts"},
        ChoiceCase{"SpeedKeepsFrameAndOptions", "COM3,9600O82,xonxoff,dtr=on", Baud(57600), Outcome::kWritten,
                   "COM3,57600O82,xonxoff,dtr=on"},
        ChoiceCase{"SpeedOnAPlainName", "COM3", Baud(19200), Outcome::kWritten, "COM3,19200N81"},
        // Options no item offers stay as the operator wrote them.
        ChoiceCase{"ListenerOptionsKeptAsWritten", "COM3,19200E81,ALLOW=10.1.2.0/24+FD00::0001,Bind=[::]", Baud(9600),
                   Outcome::kWritten, "COM3,9600E81,ALLOW=10.1.2.0/24+FD00::0001,Bind=[::]"},
        ChoiceCase{"ClientRulesKeptAsWritten", "COM3,Idle=30,rtscts,EXCLUSIVE", Option(LineOption::kRtsCts, false),
                   Outcome::kWritten, "COM3,Idle=30,EXCLUSIVE"},
        ChoiceCase{"WritersKeptAsWrittenBesideTheGateway", "COM3,Writers=10.1.2.7+FD00::/8,modbus-tcp,timeout=300",
                   Guard(20), Outcome::kWritten, "COM3,9600N81,modbus-tcp,timeout=300,guard=20,Writers=10.1.2.7+FD00::/8"},
        ChoiceCase{"ReadOnlyOnTakesWritersAway", "COM3,modbus-tcp,writers=10.0.0.1,allow=10.0.0.0/8",
                   Option(LineOption::kReadOnly, true), Outcome::kWritten, "COM3,9600N81,modbus-tcp,readonly,allow=10.0.0.0/8"},
        ChoiceCase{"ReadOnlyOff", "COM3,modbus-rtu,READONLY", Option(LineOption::kReadOnly, false), Outcome::kWritten,
                   "COM3,9600N81,modbus-rtu"},
        ChoiceCase{"GatewayOnTakesTheClientRulesAway", "COM3,exclusive,idle=30,allow=127.0.0.1",
                   Option(LineOption::kModbusTcp, true), Outcome::kWritten, "COM3,9600N81,modbus-tcp,allow=127.0.0.1"},
        ChoiceCase{"GatewayOffTakesWritersAway", "COM3,modbus-tcp,bind=10.0.0.5,writers=10.0.0.9",
                   Option(LineOption::kModbusTcp, false), Outcome::kWritten, "COM3,bind=10.0.0.5"},
        ChoiceCase{"GatewayOffTakesReadOnlyAway", "COM3,modbus-tcp,readonly,bind=10.0.0.5",
                   Option(LineOption::kModbusTcp, false), Outcome::kWritten, "COM3,bind=10.0.0.5"},
        ChoiceCase{"ReadOnlyOnALineWithoutAGatewayIsRefused", "COM3,9600", Option(LineOption::kReadOnly, true),
                   Outcome::kRefused, ""},
        ChoiceCase{"FrameOnAPlainNameAtTheDefaultSpeed", "COM3", Frame(Parity::kEven, 7, 1), Outcome::kWritten,
                   "COM3,9600E71"},
        ChoiceCase{"TheDefaultLineIsThePlainName", "COM3,9600E81", Frame(Parity::kNone, 8, 1), Outcome::kWritten,
                   "COM3"},
        ChoiceCase{"TwoStopBits", "COM3,19200", Frame(Parity::kNone, 8, 2), Outcome::kWritten, "COM3,19200N82"},
        ChoiceCase{"OddParity", "COM3,19200E81", Frame(Parity::kOdd, 8, 1), Outcome::kWritten, "COM3,19200O81"},
        ChoiceCase{"AShortLineIsWrittenInFull", "COM3,19200E", Baud(115200), Outcome::kWritten, "COM3,115200E81"},
        ChoiceCase{"ARateOffTheListStaysWithAFrame", "COM3,250000", Frame(Parity::kEven, 8, 1), Outcome::kWritten,
                   "COM3,250000E81"},
        ChoiceCase{"MarkParityGivesWayToAFrame", "COM3,9600M81", Frame(Parity::kNone, 8, 2), Outcome::kWritten,
                   "COM3,9600N82"},
        ChoiceCase{"TrailingBlanksOfAPlainNameKept", "COM3  ", Baud(19200), Outcome::kWritten, "COM3  ,19200N81"},
        ChoiceCase{"BlanksBeforeTheCommaKept", "COM3 ,9600", Frame(Parity::kEven, 8, 1), Outcome::kWritten,
                   "COM3 ,9600E81"},
        ChoiceCase{"ALongDevicePathKept", kById + ",9600N82", Frame(Parity::kEven, 8, 1), Outcome::kWritten,
                   kById + ",9600E81"},
        ChoiceCase{"LowerCaseTextWrittenAsTheGrammarPrintsIt", "COM3,19200e81,RTSCTS", Baud(38400), Outcome::kWritten,
                   "COM3,38400E81,rtscts"},
        ChoiceCase{"OptionOn", "COM3,19200E81", Option(LineOption::kRtsCts, true), Outcome::kWritten,
                   "COM3,19200E81,rtscts"},
        ChoiceCase{"OptionOnAPlainName", "COM3", Option(LineOption::kXonXoff, true), Outcome::kWritten,
                   "COM3,9600N81,xonxoff"},
        ChoiceCase{"OptionOffKeepsTheOthers", "COM3,19200E81,xonxoff,dtr=on", Option(LineOption::kXonXoff, false),
                   Outcome::kWritten, "COM3,19200E81,dtr=on"},
        ChoiceCase{"LastOptionOffGivesThePlainName", "COM3,rts=on", Option(LineOption::kRts, false), Outcome::kWritten,
                   "COM3"},
        ChoiceCase{"ControlLineOn", "ttyUSB0,38400", Option(LineOption::kDtr, true), Outcome::kWritten,
                   "ttyUSB0,38400N81,dtr=on"},
        ChoiceCase{"AnOffControlLineIsTheDefault", "COM3,9600,dtr=off", Baud(19200), Outcome::kWritten,
                   "COM3,19200N81"},
        // Whatever drives RTS last holds it.
        ChoiceCase{"Rs485TakesRtsFromRtsCts", "COM3,9600,rtscts", Option(LineOption::kRs485, true), Outcome::kWritten,
                   "COM3,9600N81,rs485"},
        ChoiceCase{"RtsCtsTakesRtsFromRs485AndItsDelays", "COM3,9600,rs485=2:3", Option(LineOption::kRtsCts, true),
                   Outcome::kWritten, "COM3,9600N81,rtscts"},
        ChoiceCase{"ALevelTakesRtsFromRs485", "COM3,9600,rs485,dtr=on", Option(LineOption::kRts, true),
                   Outcome::kWritten, "COM3,9600N81,dtr=on,rts=on"},
        ChoiceCase{"RtsCtsTakesRtsFromALevel", "COM3,9600,rts=on", Option(LineOption::kRtsCts, true),
                   Outcome::kWritten, "COM3,9600N81,rtscts"},
        ChoiceCase{"Rs485OffDropsItsDelays", "COM3,9600,rs485=2:3", Option(LineOption::kRs485, false),
                   Outcome::kWritten, "COM3"},
        // An item listed before the text was typed: rs485 is already on.
        ChoiceCase{"Rs485OnKeepsDelaysGiven", "COM3,9600,rs485=2:3", Option(LineOption::kRs485, true),
                   Outcome::kWritten, "COM3,9600N81,rs485=2:3"},
        ChoiceCase{"ModbusOptionsKept", "COM3,19200E81,modbus-rtu,timeout=500", Baud(9600), Outcome::kWritten,
                   "COM3,9600E81,modbus-rtu,timeout=500"},
        ChoiceCase{"GatewayModeOn", "COM3,19200E81", Option(LineOption::kModbusRtu, true), Outcome::kWritten,
                   "COM3,19200E81,modbus-rtu"},
        ChoiceCase{"OneModeTakesThePlaceOfTheOtherWithItsOptions", "COM3,19200E81,modbus-rtu,timeout=500,silence=40",
                   Option(LineOption::kModbusTcp, true), Outcome::kWritten,
                   "COM3,19200E81,modbus-tcp,timeout=500,silence=40"},
        ChoiceCase{"AGatewayModeTurnsXonXoffOff", "COM3,9600,xonxoff,dtr=on", Option(LineOption::kModbusTcp, true),
                   Outcome::kWritten, "COM3,9600N81,dtr=on,modbus-tcp"},
        ChoiceCase{"HardwareFlowControlStaysWithAGateway", "COM3,19200E81,rtscts", Option(LineOption::kModbusRtu, true),
                   Outcome::kWritten, "COM3,19200E81,rtscts,modbus-rtu"},
        ChoiceCase{"TheModeOffTakesTheGatewaysOptionsAlong",
                   "COM3,19200E81,modbus-tcp,timeout=500,broadcast,silence=40,guard=50",
                   Option(LineOption::kModbusTcp, false), Outcome::kWritten, "COM3,19200E81"},
        ChoiceCase{"ATimeout", "COM3,modbus-rtu", Timeout(500), Outcome::kWritten, "COM3,9600N81,modbus-rtu,timeout=500"},
        ChoiceCase{"TheDefaultTimeoutIsNotWrittenOut", "COM3,19200E81,modbus-rtu,timeout=300", Timeout(1000),
                   Outcome::kWritten, "COM3,19200E81,modbus-rtu"},
        ChoiceCase{"AQuietAfterEachAnswer", "COM3,modbus-tcp", Guard(50), Outcome::kWritten,
                   "COM3,9600N81,modbus-tcp,guard=50"},
        ChoiceCase{"RetriesOfAFailedRead", "COM3,modbus-tcp,timeout=300", Retries(2), Outcome::kWritten,
                   "COM3,9600N81,modbus-tcp,timeout=300,retries=2"},
        ChoiceCase{"NoRetryIsTheDefault", "COM3,modbus-tcp,retries=2", Retries(0), Outcome::kWritten,
                   "COM3,9600N81,modbus-tcp"},
        ChoiceCase{"AQuarantine", "COM3,modbus-rtu", Quarantine(5), Outcome::kWritten,
                   "COM3,9600N81,modbus-rtu,quarantine=5"},
        ChoiceCase{"QuarantineOffLeavesTheOptionOut", "COM3,modbus-rtu,quarantine=3,retries=1", Quarantine(0),
                   Outcome::kWritten, "COM3,9600N81,modbus-rtu,retries=1"},
        ChoiceCase{"RetriesWithoutAGatewayAreRefused", "COM3,19200E81", Retries(1), Outcome::kRefused, ""},
        ChoiceCase{"NoQuietIsTheDefault", "COM3,19200E81,modbus-rtu,guard=40", Guard(0), Outcome::kWritten,
                   "COM3,19200E81,modbus-rtu"},
        ChoiceCase{"BroadcastOn", "COM3,19200E81,modbus-tcp", Option(LineOption::kBroadcast, true), Outcome::kWritten,
                   "COM3,19200E81,modbus-tcp,broadcast"},
        ChoiceCase{"BroadcastOff", "COM3,19200E81,modbus-tcp,broadcast", Option(LineOption::kBroadcast, false),
                   Outcome::kWritten, "COM3,19200E81,modbus-tcp"},
        // Items listed for a gateway line, the mode then typed away, or the
        // other way round.
        ChoiceCase{"ATimeoutWithoutAGatewayIsRefused", "COM3,19200E81", Timeout(500), Outcome::kRefused, ""},
        ChoiceCase{"AQuietWithoutAGatewayIsRefused", "COM3,9600", Guard(20), Outcome::kRefused, ""},
        ChoiceCase{"BroadcastWithoutAGatewayIsRefused", "COM3", Option(LineOption::kBroadcast, true),
                   Outcome::kRefused, ""},
        ChoiceCase{"XonXoffBesideAGatewayIsRefused", "COM3,19200E81,modbus-rtu", Option(LineOption::kXonXoff, true),
                   Outcome::kRefused, ""},
        ChoiceCase{"SettingsThatDoNotParseAreLeftAlone", "COM3,19200X81", Baud(9600), Outcome::kUnparsable, ""},
        ChoiceCase{"AnUnknownOptionIsLeftAlone", "COM3,9600,turbo", Option(LineOption::kRtsCts, true),
                   Outcome::kUnparsable, ""},
        ChoiceCase{"ConflictingOptionsAreLeftAlone", "COM3,rtscts,rs485", Option(LineOption::kRtsCts, false),
                   Outcome::kUnparsable, ""},
        ChoiceCase{"ABlankAfterTheCommaIsLeftAlone", "COM3, 9600", Baud(9600), Outcome::kUnparsable, ""},
        ChoiceCase{"AnEmptyTarget", "", Baud(19200), Outcome::kNoPort, ""},
        ChoiceCase{"BlanksOnly", "   ", Frame(Parity::kEven, 8, 1), Outcome::kNoPort, ""},
        ChoiceCase{"NothingBeforeTheComma", ",19200", Baud(9600), Outcome::kNoPort, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every item on every Target the grammar accepts: the result parses, names
// the same port byte for byte, and holds what the item chose.
class EveryChoiceTest : public ::testing::TestWithParam<ostrel::line_settings_cases::Valid> {};

// Applies every listed item to one valid target and checks the result in three steps: the text
// parses to the same port, a fresh list for it marks the item just chosen, and the settings differ
// from the old ones only where the item allows it. The case supplies the text together with its
// parsed form, so the expected settings come from the table and not from the code under test.
TEST_P(EveryChoiceTest, GivesATargetThatParsesWithTheChoiceMade) {
  const auto& c = GetParam();
  // The shared cases include what the parser accepts, and a port of nothing but blanks or tabs may
  // be among that. The picker treats such a port as missing, so these targets expect kNoPort for
  // each item.
  const bool has_port = c.target.port.find_first_not_of(" \t") != std::string::npos;
  // The list is made for this very text, so it may hold only items that can be applied to it. An
  // item that leads to a refusal below is a fault of the list as much as of the rewriting.
  for (const LineChoice& choice : LineChoicesFor(c.text)) {
    const ChosenLine chosen = ApplyLineChoice(c.text, choice);
    if (!has_port) {
      EXPECT_EQ(chosen.outcome, Outcome::kNoPort);
      continue;
    }
    // ASSERT and not EXPECT, because the lines below parse the written text; the item's own text
    // tells which of the many choices failed.
    ASSERT_EQ(chosen.outcome, Outcome::kWritten) << operator_texts::LineChoiceItem(choice);
    const auto parsed = ostrel::ParseSerialTarget(chosen.target);
    ASSERT_TRUE(parsed.ok()) << chosen.target;
    // Compares the port exactly, including blanks typed around it, as the parser returns them.
    EXPECT_EQ(parsed.target.port, c.target.port) << chosen.target;
    // The item now marked is the one chosen (an option item offers the
    // other state next time).
    bool found = false;
    // Lists the items anew from the text just written. This closes the loop between the two
    // functions: what one writes, the other has to recognise.
    for (const LineChoice& now : LineChoicesFor(chosen.target)) {
      if (now.what != choice.what) continue;
      if (choice.what == LineChoice::What::kOption) {
        // Options are matched by their kind alone. Their "on" cannot be used, since it turns round
        // once the option is set: after choosing rtscts on, the new list offers rtscts off.
        if (now.option != choice.option) continue;
        found = true;
        // Choosing an option on has to leave it marked, and choosing it off unmarked.
        EXPECT_EQ(now.marked, choice.on) << chosen.target << " " << operator_texts::LineChoiceItem(choice);
      } else if (now.baud == choice.baud && now.frame == choice.frame && now.value == choice.value &&
                 now.amount == choice.amount) {
        found = true;
        EXPECT_TRUE(now.marked) << chosen.target << " " << operator_texts::LineChoiceItem(choice);
      }
    }
    // The chosen item must be in the new list at all. Without this check an item that vanished
    // would pass, as the loop would simply find nothing to compare.
    EXPECT_TRUE(found) << chosen.target << " " << operator_texts::LineChoiceItem(choice);
    // Only what the item names changed.
    ostrel::LineSettings expected = c.target.line;
    // "expected" starts as the settings before the choice; each branch below changes in it what
    // the item stands for and then compares.
    const ostrel::LineSettings& got = parsed.target.line;
    if (choice.what == LineChoice::What::kBaud) {
      // The whole settings are compared after this one change, so an option lost or altered by a
      // new speed is caught too.
      expected.baud = choice.baud;
      EXPECT_EQ(got, expected) << chosen.target;
    } else if (choice.what == LineChoice::What::kFrame) {
      expected.parity = choice.frame.parity;
      expected.data_bits = choice.frame.data_bits;
      expected.stop_bits = choice.frame.stop_bits;
      EXPECT_EQ(got, expected) << chosen.target;
    } else if (choice.what == LineChoice::What::kValue) {
      // The rule holds a pointer to the member that the value is stored in. ".*" binds more
      // loosely than the call and the dot, so RuleOf(choice.value).member is found first and then
      // applied to "expected". One line thus serves timeout, guard, retries and quarantine, and a
      // further value needs no branch here.
      expected.*RuleOf(choice.value).member = choice.amount;
      EXPECT_EQ(got, expected) << chosen.target;
    } else {
      // An option may take others away with it, as rtscts does with rs485, so the settings cannot
      // be compared as a whole. Speed and frame must stay in any case; the options themselves are
      // covered by the written-out cases above.
      EXPECT_EQ(got.baud, expected.baud);
      EXPECT_EQ(got.parity, expected.parity);
      EXPECT_EQ(got.data_bits, expected.data_bits);
      EXPECT_EQ(got.stop_bits, expected.stop_bits);
      // The two gateway modes are the only options here that may change the modbus part. For the
      // others it has to stay as it was, including a mode that was already on.
      const bool mode = choice.option == LineOption::kModbusRtu || choice.option == LineOption::kModbusTcp;
      if (!mode) {
        EXPECT_EQ(got.modbus, expected.modbus) << chosen.target;
      } else if (choice.on) {
        // A gateway cannot run beside xonxoff, so turning a mode on has to clear it, or the
        // written text would not parse.
        EXPECT_FALSE(got.xonxoff) << chosen.target;
      } else {
        // With the mode gone nothing of the gateway's settings may remain, as its timeout and the
        // like have no meaning without it.
        EXPECT_EQ(got.modbus, std::nullopt) << chosen.target;
      }
    }
  }
}

// The names come from the shared table and become part of the test names, so each must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SharedCases, EveryChoiceTest,
                         ::testing::ValuesIn(ostrel::line_settings_cases::ValidTargets()),
                         [](const auto& info) { return info.param.name; });

// Fixes the full list for a line without a gateway: 8 speeds, 5 frames and 7 options, 20 items in
// this order. The four that the target has, 19200, 8E1, rtscts and dtr=on, start with "• ".
// Neither gateway values nor broadcast and readonly appear, since the line has no mode they could
// act on.
TEST(LineChoicesTest, TheTargetsOwnSpeedFrameAndOptionsAreMarked) {
  std::vector<std::string> items;
  for (const LineChoice& choice : LineChoicesFor("COM3,19200E81,rtscts,dtr=on")) {
    items.push_back(operator_texts::LineChoiceItem(choice));
  }
  const std::vector<std::string> expected{
      "1200 бод",
      "2400 бод",
      "4800 бод",
      "9600 бод",
      "• 19200 бод",
      "38400 бод",
      "57600 бод",
      "115200 бод",
      "8N1 — 8 бит данных, без чётности, 1 стоповый бит",
      "• 8E1 — 8 бит данных, чётность, 1 стоповый бит",
      "8O1 — 8 бит данных, нечётность, 1 стоповый бит",
      "8N2 — 8 бит данных, без чётности, 2 стоповых бита",
      "7E1 — 7 бит данных, чётность, 1 стоповый бит",
      "• rtscts — аппаратное управление потоком (RTS/CTS)",
      "xonxoff — программное управление потоком (XON/XOFF)",
      "rs485 — передатчиком RS-485 управляет драйвер",
      "• dtr=on — DTR включён, пока порт открыт",
      "rts=on — RTS включён, пока порт открыт",
      "modbus-rtu — шлюз Modbus, клиенты шлют кадры RTU",
      "modbus-tcp — шлюз Modbus, клиенты шлют запросы Modbus TCP",
  };
  EXPECT_EQ(items, expected);
}

// Adding a gateway mode changes the list: xonxoff goes, the four groups of values come after the
// modes, and broadcast and readonly close it.
TEST(LineChoicesTest, AGatewayLineIsOfferedItsTimeoutsQuietsRetriesQuarantinesBroadcastAndReadOnlyAndNoXonXoff) {
  std::vector<std::string> items;
  for (const LineChoice& choice :
       LineChoicesFor("COM3,19200E81,rtscts,modbus-tcp,timeout=300,guard=40,retries=5,quarantine=3")) {
    // Speeds and frames are left out, as they are covered by the test above.
    if (choice.what == LineChoice::What::kOption || choice.what == LineChoice::What::kValue) {
      items.push_back(operator_texts::LineChoiceItem(choice));
    }
  }
  // One item in each group of values is marked, the one the target names: 300, 40, 5 and 3. The
  // default of each group says so in its text and stays unmarked here. Both modes are offered,
  // since choosing the other one replaces the first. The comparison includes the order, so the
  // values have to stay ascending within their group.
  const std::vector<std::string> expected{
      "• rtscts — аппаратное управление потоком (RTS/CTS)",
      "rs485 — передатчиком RS-485 управляет драйвер",
      "dtr=on — DTR включён, пока порт открыт",
      "rts=on — RTS включён, пока порт открыт",
      "modbus-rtu — шлюз Modbus, клиенты шлют кадры RTU",
      "• modbus-tcp — шлюз Modbus, клиенты шлют запросы Modbus TCP",
      "timeout=200 — ждать ответа 200 мс",
      "• timeout=300 — ждать ответа 300 мс",
      "timeout=500 — ждать ответа 500 мс",
      "timeout=1000 — ждать ответа 1000 мс (по умолчанию)",
      "timeout=2000 — ждать ответа 2000 мс",
      "timeout=5000 — ждать ответа 5000 мс",
      "guard=0 — без паузы после ответа (по умолчанию)",
      "guard=20 — пауза 20 мс после каждого ответа",
      "• guard=40 — пауза 40 мс после каждого ответа",
      "guard=50 — пауза 50 мс после каждого ответа",
      "guard=100 — пауза 100 мс после каждого ответа",
      "guard=200 — пауза 200 мс после каждого ответа",
      "retries=0 — чтение без ответа не повторять (по умолчанию)",
      "retries=1 — чтение без ответа повторить до 1 раз",
      "retries=2 — чтение без ответа повторить до 2 раз",
      "retries=3 — чтение без ответа повторить до 3 раз",
      "• retries=5 — чтение без ответа повторить до 5 раз",
      "quarantine — без карантина (по умолчанию)",
      "• quarantine=3 — после 3 тайм-аутов подряд устройство на карантине",
      "quarantine=5 — после 5 тайм-аутов подряд устройство на карантине",
      "quarantine=10 — после 10 тайм-аутов подряд устройство на карантине",
      "broadcast — запись на адрес 0 идёт всем устройствам линии",
      "readonly — только чтение: запись через шлюз запрещена",
  };
  EXPECT_EQ(items, expected);
}

// A value that the target leaves out is still in force with its default, so the default's item has
// to be marked, just as if it had been typed.
TEST(LineChoicesTest, TheDefaultsAreMarkedOnAGatewayThatGivesNone) {
  std::vector<std::uint32_t> marked;
  for (const LineChoice& choice : LineChoicesFor("COM3,modbus-rtu,broadcast")) {
    if (choice.what == LineChoice::What::kValue && choice.marked) marked.push_back(choice.amount);
    if (choice.what == LineChoice::What::kOption && choice.option == LineOption::kBroadcast) {
      EXPECT_TRUE(choice.marked);
      // Broadcast is given in the target, so choosing its item would turn it off.
      EXPECT_FALSE(choice.on);
    }
  }
  // The numbers stand in the order of the list. All four groups must mark exactly one item: a
  // group that marked none would shorten the result, and one that marked two would lengthen it.
  EXPECT_EQ(marked, (std::vector<std::uint32_t>{1000, 0, 0, 0})) << "the timeout's, the quiet's, the retries', the quarantine's";
}

TEST(LineChoicesTest, AMarkedOptionIsOfferedOffAndAnUnmarkedOneOn) {
  // xonxoff is the only option this target has. Its item therefore comes marked with "on" false,
  // and the others come unmarked with "on" true, so one item works as a switch and its mark tells
  // the present state.
  for (const LineChoice& choice : LineChoicesFor("COM3,xonxoff")) {
    if (choice.what != LineChoice::What::kOption) continue;
    EXPECT_EQ(choice.on, choice.option != LineOption::kXonXoff);
    EXPECT_EQ(choice.marked, !choice.on);
  }
}

// The five texts fail in different ways: an unknown option, no port, nothing after the comma, dtr
// without a level, and two options that exclude each other. For each the list is the plain one of
// 8 speeds, 5 frames and 7 options. The last text names modbus-rtu but still gets no gateway
// values, because nothing is taken from settings that do not parse.
TEST(LineChoicesTest, ATargetThatDoesNotParseMarksNothing) {
  for (const char* target :
       {"COM3,19200E81,turbo", ",19200E81", "COM3,", "COM3,9600,dtr", "COM3,19200E81,xonxoff,modbus-rtu"}) {
    const auto choices = LineChoicesFor(target);
    EXPECT_EQ(choices.size(), 20u) << target;
    for (const LineChoice& choice : choices) {
      // Parts that could be read, such as the 19200 in the first text, must not be marked either;
      // a mark would suggest that the target had been understood.
      EXPECT_FALSE(choice.marked) << target << " " << operator_texts::LineChoiceItem(choice);
    }
  }
}

// The text for the operator is made from the target and the result of applying the choice, so each
// call below passes the same target twice. Three kinds are told apart: settings that do not parse,
// where the offending piece "19200X81" is quoted; a missing port, which asks for the port first;
// and a choice that does not suit the line, which gives the reason and says that the cell is
// unchanged.
TEST(LineChoicesTest, TheRefusalSaysWhy) {
  EXPECT_EQ(operator_texts::LineChoiceRefused("COM3,19200X81", ApplyLineChoice("COM3,19200X81", Baud(9600))),
            "Настройки линии в «COM3,19200X81» не разобраны: «19200X81» не скорость и формат линии (как 19200E81). "
            "Выбор из списка их не заменит: исправьте текст в поле порта.");
  EXPECT_EQ(operator_texts::LineChoiceRefused("", ApplyLineChoice("", Baud(9600))),
            "Сначала укажите порт: настройки линии пишутся после его имени.");
  // The target itself is valid here; it is the timeout that needs a gateway mode. The message
  // therefore names the option at fault and the two modes that would allow it.
  EXPECT_EQ(operator_texts::LineChoiceRefused("COM3,9600", ApplyLineChoice("COM3,9600", Timeout(500))),
            "Этот выбор не подходит к настройкам линии в «COM3,9600»: параметр «timeout» действует только с "
            "modbus-rtu или modbus-tcp. Ячейка не изменена.");
  // For a conflict both sides are quoted, "xonxoff,modbus-rtu", so the operator sees the option
  // just chosen together with the one already in the cell.
  EXPECT_EQ(operator_texts::LineChoiceRefused("COM3,modbus-rtu",
                                              ApplyLineChoice("COM3,modbus-rtu", Option(LineOption::kXonXoff, true))),
            "Этот выбор не подходит к настройкам линии в «COM3,modbus-rtu»: несовместимые параметры "
            "«xonxoff,modbus-rtu». Ячейка не изменена.");
}

}  // namespace

}  // namespace ostrel::test
