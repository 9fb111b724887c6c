#include "line_choices.h"

#include <algorithm>
#include <array>

namespace ostrel::configurator {

namespace {

// The speeds meters and converters ship at, and the frames they use.
constexpr std::array<std::uint32_t, 8> kBauds{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr std::array<LineFrame, 5> kFrames{
    LineFrame{ostrel::Parity::kNone, 8, 1}, LineFrame{ostrel::Parity::kEven, 8, 1},
    LineFrame{ostrel::Parity::kOdd, 8, 1},  LineFrame{ostrel::Parity::kNone, 8, 2},
    LineFrame{ostrel::Parity::kEven, 7, 1},
};
// The options every line may take, then the gateway's modes; broadcast and
// the timeouts follow on a gateway line.
constexpr std::array<LineOption, 7> kOptions{LineOption::kRtsCts,    LineOption::kXonXoff, LineOption::kRs485,
                                             LineOption::kDtr,       LineOption::kRts,     LineOption::kModbusRtu,
                                             LineOption::kModbusTcp};
// Response timeouts from a fast RS-485 line's to a radio or dial-up link's;
// 1000 is the gateway's own. Quiets after each answer longer than the
// repeat of a slave that answers twice; 0, none, is the gateway's own.
constexpr std::array<std::uint32_t, 5> kTimeouts{200, 500, 1000, 2000, 5000};
constexpr std::array<std::uint32_t, 5> kGuards{0, 20, 50, 100, 200};
// Retries of a read: more than three makes most masters give up first.
// Timeouts in a row that quarantine a unit; 0 is never.
constexpr std::array<std::uint32_t, 4> kRetries{0, 1, 2, 3};
constexpr std::array<std::uint32_t, 4> kQuarantines{0, 3, 5, 10};
// Each valued option is one row here, in the order they are shown.
constexpr std::array kValueRules{
    LineValueRule{LineValue::kTimeout, "timeout", &ostrel::LineSettings::modbus_timeout_ms, kTimeouts},
    LineValueRule{LineValue::kGuard, "guard", &ostrel::LineSettings::modbus_guard_ms, kGuards},
    LineValueRule{LineValue::kRetries, "retries", &ostrel::LineSettings::modbus_retries, kRetries},
    LineValueRule{LineValue::kQuarantine, "quarantine", &ostrel::LineSettings::modbus_quarantine, kQuarantines},
};

LineFrame FrameOf(const ostrel::LineSettings& line) { return {line.parity, line.data_bits, line.stop_bits}; }

bool IsGateway(const ostrel::LineSettings& line) { return line.modbus.has_value(); }

bool IsOn(const ostrel::LineSettings& line, LineOption option) {
  switch (option) {
    case LineOption::kRtsCts: return line.rtscts;
    case LineOption::kXonXoff: return line.xonxoff;
    case LineOption::kRs485: return line.rs485;
    case LineOption::kDtr: return line.dtr;
    case LineOption::kRts: return line.rts;
    case LineOption::kModbusRtu: return line.modbus == ostrel::ModbusMode::kRtu;
    case LineOption::kModbusTcp: return line.modbus == ostrel::ModbusMode::kTcp;
    case LineOption::kBroadcast: return line.modbus_broadcast;
    case LineOption::kReadOnly: return line.modbus_readonly;
  }
  return false;
}

// XON/XOFF would eat the bytes 17 and 19 of Modbus frames: the grammar
// refuses it beside a gateway, so it is not offered there.
bool Offered(LineOption option, bool gateway) { return option != LineOption::kXonXoff || !gateway; }

void TurnOffRs485(ostrel::LineSettings& line) {
  line.rs485 = false;
  line.rs485_before_ms = 0;
  line.rs485_after_ms = 0;
}

// The gateway's options mean nothing to the byte relay, which the grammar
// tells by refusing them: without a mode they go back to their defaults.
void SetMode(ostrel::LineSettings& line, std::optional<ostrel::ModbusMode> mode) {
  line.modbus = mode;
  if (mode) {
    line.xonxoff = false;
    // A gateway serves its clients one transaction at a time: the client
    // rules of a byte relay go. Where it listens and whom it lets in stay.
    line.listener.max_clients = 0;
    line.listener.exclusive = false;
    line.listener.idle_seconds = 0;
    return;
  }
  const ostrel::LineSettings defaults;
  for (const LineValueRule& rule : kValueRules) line.*rule.member = defaults.*rule.member;
  line.modbus_broadcast = defaults.modbus_broadcast;
  line.modbus_silence_ms = defaults.modbus_silence_ms;
  line.modbus_readonly = defaults.modbus_readonly;
  line.modbus_writers = defaults.modbus_writers;
  line.modbus_units = defaults.modbus_units;
}

// An option turned on takes RTS from the others that drive it: hardware flow
// control, the RS-485 transmitter switch and a fixed RTS level cannot share
// the wire, and the one chosen last holds it.
void SetOption(ostrel::LineSettings& line, LineOption option, bool on) {
  switch (option) {
    case LineOption::kRtsCts:
      line.rtscts = on;
      if (on) {
        TurnOffRs485(line);
        line.rts = false;
      }
      break;
    case LineOption::kXonXoff:
      line.xonxoff = on;
      break;
    case LineOption::kRs485:
      if (!on) {
        TurnOffRs485(line);
        break;
      }
      // Delays already given stay.
      line.rs485 = true;
      line.rtscts = false;
      line.rts = false;
      break;
    case LineOption::kDtr:
      line.dtr = on;
      break;
    case LineOption::kRts:
      line.rts = on;
      if (on) {
        line.rtscts = false;
        TurnOffRs485(line);
      }
      break;
    case LineOption::kModbusRtu:
      SetMode(line, on ? std::optional(ostrel::ModbusMode::kRtu) : std::nullopt);
      break;
    case LineOption::kModbusTcp:
      SetMode(line, on ? std::optional(ostrel::ModbusMode::kTcp) : std::nullopt);
      break;
    case LineOption::kBroadcast:
      line.modbus_broadcast = on;
      break;
    case LineOption::kReadOnly:
      // Nobody writes, so no list of who may.
      line.modbus_readonly = on;
      if (on) line.modbus_writers.clear();
      break;
  }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The options no item offers, which every choice keeps as written: the
// incoming port's and writers=. Named by the canonical name.
std::optional<std::string_view> KeptAsWritten(std::string_view part) {
  if (const auto listener = ostrel::ListenerOptionName(part, "")) return listener;
  if (SameLetters(part.substr(0, part.find('=')), "writers")) return "writers";
  return std::nullopt;
}

// Whether the option is still given after the choice: a choice never
// changes one's value, it only takes it away.
bool StillGiven(std::string_view name, const ostrel::LineSettings& line) {
  if (name == "writers") return !line.modbus_writers.empty();
  if (name == "bind") return line.listener.bind.has_value();
  if (name == "allow") return !line.listener.allow.empty();
  if (name == "maxclients") return line.listener.max_clients != 0;
  if (name == "exclusive") return line.listener.exclusive;
  if (name == "idle") return line.listener.idle_seconds != 0;
  return false;
}

// The Target with its settings printed by the grammar, and the options kept
// as written after them.
std::string Written(std::string_view target, const ostrel::SerialTarget& chosen) {
  ostrel::SerialTarget printed = chosen;
  printed.line.listener = {};
  printed.line.modbus_writers.clear();
  std::string text = ostrel::PrintSerialTarget(printed);
  std::string_view rest = ostrel::SettingsTextOf(target);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the comma
    const std::string_view part = rest.substr(0, rest.find(','));
    rest.remove_prefix(part.size());
    const auto kept = KeptAsWritten(part);
    if (kept && StillGiven(*kept, chosen.line)) {
      text += ',';
      text += part;
    }
  }
  return text;
}

LineChoice OptionChoice(const ostrel::LineSettings& line, bool known, LineOption option) {
  const bool on = known && IsOn(line, option);
  return {.what = LineChoice::What::kOption, .option = option, .on = !on, .marked = on};
}

bool Blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

const LineValueRule& RuleOf(LineValue value) {
  for (const LineValueRule& rule : kValueRules) {
    if (rule.value == value) return rule;
  }
  return kValueRules.front();
}

std::uint32_t DefaultOf(LineValue value) { return ostrel::LineSettings{}.*RuleOf(value).member; }

std::vector<LineChoice> LineChoicesFor(std::string_view target) {
  const ostrel::SerialTargetParse parsed = ostrel::ParseSerialTarget(target);
  // Settings that do not parse mark nothing.
  const bool known = parsed.ok();
  const ostrel::LineSettings& line = parsed.target.line;
  const bool gateway = known && IsGateway(line);
  std::vector<LineChoice> choices;
  for (const std::uint32_t baud : kBauds) {
    choices.push_back({.what = LineChoice::What::kBaud, .baud = baud, .marked = known && line.baud == baud});
  }
  for (const LineFrame& frame : kFrames) {
    choices.push_back({.what = LineChoice::What::kFrame, .frame = frame, .marked = known && FrameOf(line) == frame});
  }
  for (const LineOption option : kOptions) {
    if (Offered(option, gateway)) choices.push_back(OptionChoice(line, known, option));
  }
  if (!gateway) return choices;
  for (const LineValueRule& rule : kValueRules) {
    // The Target's own value among the common ones, in its order.
    const std::uint32_t own = line.*rule.member;
    std::vector<std::uint32_t> values(rule.common.begin(), rule.common.end());
    if (std::find(values.begin(), values.end(), own) == values.end()) {
      values.insert(std::upper_bound(values.begin(), values.end(), own), own);
    }
    for (const std::uint32_t amount : values) {
      choices.push_back(
          {.what = LineChoice::What::kValue, .value = rule.value, .amount = amount, .marked = own == amount});
    }
  }
  choices.push_back(OptionChoice(line, known, LineOption::kBroadcast));
  choices.push_back(OptionChoice(line, known, LineOption::kReadOnly));
  return choices;
}

ChosenLine ApplyLineChoice(std::string_view target, const LineChoice& choice) {
  ostrel::SerialTargetParse parsed = ostrel::ParseSerialTarget(target);
  if (Blank(ostrel::PortNameOf(target))) return {.outcome = ChosenLine::Outcome::kNoPort};
  if (!parsed.ok()) return {.outcome = ChosenLine::Outcome::kUnparsable, .error = parsed.error};
  ostrel::LineSettings& line = parsed.target.line;
  switch (choice.what) {
    case LineChoice::What::kBaud:
      line.baud = choice.baud;
      break;
    case LineChoice::What::kFrame:
      line.parity = choice.frame.parity;
      line.data_bits = choice.frame.data_bits;
      line.stop_bits = choice.frame.stop_bits;
      break;
    case LineChoice::What::kOption:
      SetOption(line, choice.option, choice.on);
      break;
    case LineChoice::What::kValue:
      line.*RuleOf(choice.value).member = choice.amount;
      break;
  }
  std::string written = Written(target, parsed.target);
  // An item listed for other settings than those typed since: a gateway's
  // option without a gateway, or xonxoff beside one.
  const ostrel::SerialTargetParse check = ostrel::ParseSerialTarget(written);
  if (!check.ok()) return {.outcome = ChosenLine::Outcome::kRefused, .error = check.error};
  return {.outcome = ChosenLine::Outcome::kWritten, .target = std::move(written)};
}

}  // namespace ostrel::configurator
