// The settings picker's items: what choosing each does to a Target text.
#include "line_choices.h"
#include "line_settings_cases.h"
#include "operator_texts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using Outcome = ChosenLine::Outcome;
using Kind = ostrel::LineSettingsError::Kind;
using ostrel::Parity;

// These three helpers fill in just the members their kind of item uses; the rest keep their
// defaults.
LineChoice Baud(std::uint32_t baud) { return {.what = LineChoice::What::kBaud, .baud = baud}; }
LineChoice Frame(Parity parity, int data_bits, int stop_bits) {
  return {.what = LineChoice::What::kFrame, .frame = {parity, data_bits, stop_bits}};
}
LineChoice Option(LineOption option, bool on) { return {.what = LineChoice::What::kOption, .option = option, .on = on}; }

// One Target, one item and what comes of it. For the refused outcomes after is empty, because the
// test compares the returned target whatever the outcome.
struct ChoiceCase {
  const char* name;
  std::string target;
  LineChoice choice;
  Outcome outcome;
  std::string after;  // kWritten: the new Target
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// Takes hand-written cases, where the exact text of the result matters. EveryChoiceTest below
// covers the same function by properties instead.
class LineChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(LineChoiceTest, RewritesTheSettingsAfterTheName) {
  const ChoiceCase& c = GetParam();
  const ChosenLine chosen = ApplyLineChoice(c.target, c.choice);
  EXPECT_EQ(chosen.outcome, c.outcome);
  EXPECT_EQ(chosen.target, c.after);
  // An error comes with kUnparsable alone. kNoPort is a refusal too, but there is no faulty
  // settings text to report.
  EXPECT_EQ(chosen.error.has_value(), c.outcome == Outcome::kUnparsable);
  // The rewritten text goes back through the parser, so a result that looks right but breaks the
  // grammar still fails.
  if (c.outcome == Outcome::kWritten) {
    EXPECT_TRUE(ostrel::ParseSerialTarget(chosen.target).ok()) << chosen.target;
  }
}

const std::string kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// A plain name stands for 9600N81 with no options. Choosing a speed on "COM3" therefore writes the
// frame as well, "COM3,19200N81", and choosing 8N1 on "COM3,9600E81" returns to the default line,
// which is written as "COM3" again. Otherwise speed and frame are both spelled out, even if the
// old text left them short: "COM3,19200E" becomes "COM3,115200E81". Options that own RTS push each
// other out, so rtscts chosen over rs485=2:3 drops rs485 along with its delays.
INSTANTIATE_TEST_SUITE_P(
    Targets, LineChoiceTest,
    ::testing::Values(
        ChoiceCase{"FrameKeepsSpeedAndOptions", "COM3,19200N81,rtscts", Frame(Parity::kEven, 8, 1), Outcome::kWritten,
                   "COM3,19200E81,rtscts"},
        ChoiceCase{"SpeedKeepsFrameAndOptions", "COM3,9600O82,xonxoff,dtr=on", Baud(57600), Outcome::kWritten,
                   "COM3,57600O82,xonxoff,dtr=on"},
        ChoiceCase{"SpeedOnAPlainName", "COM3", Baud(19200), Outcome::kWritten, "COM3,19200N81"},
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

TEST_P(EveryChoiceTest, GivesATargetThatParsesWithTheChoiceMade) {
  const auto& c = GetParam();
  // The grammar accepts some Targets whose port is empty or blank. An item cannot be applied to
  // those, so they expect kNoPort and skip the remaining checks.
  const bool has_port = c.target.port.find_first_not_of(" \t") != std::string::npos;
  for (const LineChoice& choice : LineChoicesFor(c.text)) {
    // Each item is applied to the original text, not to the previous result, so the items are
    // tested independently of one another.
    const ChosenLine chosen = ApplyLineChoice(c.text, choice);
    if (!has_port) {
      EXPECT_EQ(chosen.outcome, Outcome::kNoPort);
      continue;
    }
    // The checks below parse the result, so a wrong outcome ends the test for this Target here
    // instead of failing again further down.
    ASSERT_EQ(chosen.outcome, Outcome::kWritten) << operator_texts::LineChoiceItem(choice);
    const auto parsed = ostrel::ParseSerialTarget(chosen.target);
    ASSERT_TRUE(parsed.ok()) << chosen.target;
    // Compared with the port the shared case states, so blanks around the name would show up if
    // they were lost or added.
    EXPECT_EQ(parsed.target.port, c.target.port) << chosen.target;
    // The item now marked is the one chosen (an option item offers the
    // other state next time).
    bool found = false;
    for (const LineChoice& now : LineChoicesFor(chosen.target)) {
      // Items of another kind are passed over first, because the fields they leave unused could
      // match by accident.
      if (now.what != choice.what) continue;
      if (choice.what == LineChoice::What::kOption) {
        if (now.option != choice.option) continue;
        found = true;
        // After rtscts is chosen on, the new list must show it marked; after it is chosen off,
        // unmarked. The mark follows the state that was asked for, while the item itself now
        // offers the opposite.
        EXPECT_EQ(now.marked, choice.on) << chosen.target << " " << operator_texts::LineChoiceItem(choice);
      } else if (now.baud == choice.baud && now.frame == choice.frame) {
        // Speed and frame are compared together for both kinds of item. That works as long as the
        // list fills the field a kind does not use in the same way each time.
        found = true;
        EXPECT_TRUE(now.marked) << chosen.target << " " << operator_texts::LineChoiceItem(choice);
      }
    }
    // Without this, a list that had dropped the chosen item would pass, since the loop above would
    // have checked nothing.
    EXPECT_TRUE(found);
    // Only what the item names changed.
    ostrel::LineSettings expected = c.target.line;
    const ostrel::LineSettings& got = parsed.target.line;
    if (choice.what == LineChoice::What::kBaud) {
      // The expected line starts as the one parsed from the original text and takes over the
      // chosen value. Comparing whole settings then catches a change to any other member.
      expected.baud = choice.baud;
      EXPECT_EQ(got, expected) << chosen.target;
    } else if (choice.what == LineChoice::What::kFrame) {
      expected.parity = choice.frame.parity;
      expected.data_bits = choice.frame.data_bits;
      expected.stop_bits = choice.frame.stop_bits;
      EXPECT_EQ(got, expected) << chosen.target;
    } else {
      // The options are left out of this comparison, because turning one on may rightly turn
      // another off: rs485 chosen on a line with rtscts takes its place. Speed, frame and the
      // modbus settings have no such tie and must stay as they were.
      EXPECT_EQ(got.baud, expected.baud);
      EXPECT_EQ(got.parity, expected.parity);
      EXPECT_EQ(got.data_bits, expected.data_bits);
      EXPECT_EQ(got.stop_bits, expected.stop_bits);
      EXPECT_EQ(got.modbus, expected.modbus);
    }
  }
}

// The case names become part of the test names, so they have to be unique and made of characters
// GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(SharedCases, EveryChoiceTest,
                         ::testing::ValuesIn(ostrel::line_settings_cases::ValidTargets()),
                         [](const auto& info) { return info.param.name; });

TEST(LineChoicesTest, TheTargetsOwnSpeedFrameAndOptionsAreMarked) {
  std::vector<std::string> items;
  // The Target sets four things, 19200, 8E1, rtscts and dtr=on, so exactly four of the items carry
  // the bullet.
  for (const LineChoice& choice : LineChoicesFor("COM3,19200E81,rtscts,dtr=on")) {
    items.push_back(operator_texts::LineChoiceItem(choice));
  }
  // The order is part of the expectation: eight speeds, then five frames, then five options.
  // Adding an item means changing this list and the count of 18 further down.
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
  };
  EXPECT_EQ(items, expected);
}

TEST(LineChoicesTest, AMarkedOptionIsOfferedOffAndAnUnmarkedOneOn) {
  for (const LineChoice& choice : LineChoicesFor("COM3,xonxoff")) {
    if (choice.what != LineChoice::What::kOption) continue;
    // on is the state that choosing the item would give, not the present one. For "COM3,xonxoff"
    // the xonxoff item has on false and is marked; the other four have on true and are unmarked.
    EXPECT_EQ(choice.on, choice.option != LineOption::kXonXoff);
    EXPECT_EQ(choice.marked, !choice.on);
  }
}

TEST(LineChoicesTest, ATargetThatDoesNotParseMarksNothing) {
  // An unknown option, a missing port, nothing after the comma, and dtr without a value. The first
  // has a readable 19200E81 in front of the bad option, and still neither its speed nor its frame
  // is marked: there is no partial reading.
  for (const char* target : {"COM3,19200E81,turbo", ",19200E81", "COM3,", "COM3,9600,dtr"}) {
    const auto choices = LineChoicesFor(target);
    // The list keeps its full length, so the picker can be shown; the refusal comes when an item
    // is applied.
    EXPECT_EQ(choices.size(), 18u);
    for (const LineChoice& choice : choices) {
      EXPECT_FALSE(choice.marked) << target << " " << operator_texts::LineChoiceItem(choice);
    }
  }
}

TEST(LineChoicesTest, TheRefusalSaysWhy) {
  // The message quotes the Target in full and then the part that failed, which comes from the
  // error inside the ChosenLine. Both arguments must therefore belong to the same Target.
  EXPECT_EQ(operator_texts::LineChoiceRefused("COM3,19200X81", ApplyLineChoice("COM3,19200X81", Baud(9600))),
            "Настройки линии в «COM3,19200X81» не разобраны: «19200X81» не скорость и формат линии (как 19200E81). "
            "Выбор из списка их не заменит: исправьте текст в поле порта.");
  // Here there is no parse error to quote, so the text asks for the port first.
  EXPECT_EQ(operator_texts::LineChoiceRefused("", ApplyLineChoice("", Baud(9600))),
            "Сначала укажите порт: настройки линии пишутся после его имени.");
}

}  // namespace
