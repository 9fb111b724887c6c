#include "line_choices.h"

#include <array>

namespace {

// The speeds meters and converters ship at, and the frames they use.
constexpr std::array<std::uint32_t, 8> kBauds{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr std::array<LineFrame, 5> kFrames{
    LineFrame{ostrel::Parity::kNone, 8, 1}, LineFrame{ostrel::Parity::kEven, 8, 1},
    LineFrame{ostrel::Parity::kOdd, 8, 1},  LineFrame{ostrel::Parity::kNone, 8, 2},
    LineFrame{ostrel::Parity::kEven, 7, 1},
};
// The byte relay's options; the Modbus gateway's are typed by hand.
constexpr std::array<LineOption, 5> kOptions{LineOption::kRtsCts, LineOption::kXonXoff, LineOption::kRs485,
                                             LineOption::kDtr, LineOption::kRts};

LineFrame FrameOf(const ostrel::LineSettings& line) { return {line.parity, line.data_bits, line.stop_bits}; }

bool IsOn(const ostrel::LineSettings& line, LineOption option) {
  switch (option) {
    case LineOption::kRtsCts: return line.rtscts;
    case LineOption::kXonXoff: return line.xonxoff;
    case LineOption::kRs485: return line.rs485;
    case LineOption::kDtr: return line.dtr;
    case LineOption::kRts: return line.rts;
  }
  return false;
}

void TurnOffRs485(ostrel::LineSettings& line) {
  line.rs485 = false;
  line.rs485_before_ms = 0;
  line.rs485_after_ms = 0;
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
  }
}

bool Blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::vector<LineChoice> LineChoicesFor(std::string_view target) {
  const ostrel::SerialTargetParse parsed = ostrel::ParseSerialTarget(target);
  // Settings that do not parse mark nothing.
  const bool known = parsed.ok();
  const ostrel::LineSettings& line = parsed.target.line;
  std::vector<LineChoice> choices;
  for (const std::uint32_t baud : kBauds) {
    choices.push_back({.what = LineChoice::What::kBaud, .baud = baud, .marked = known && line.baud == baud});
  }
  for (const LineFrame& frame : kFrames) {
    choices.push_back({.what = LineChoice::What::kFrame, .frame = frame, .marked = known && FrameOf(line) == frame});
  }
  for (const LineOption option : kOptions) {
    const bool on = known && IsOn(line, option);
    choices.push_back({.what = LineChoice::What::kOption, .option = option, .on = !on, .marked = on});
  }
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
  }
  return {.outcome = ChosenLine::Outcome::kWritten, .target = ostrel::PrintSerialTarget(parsed.target)};
}
