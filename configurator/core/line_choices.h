// The settings picker that opens beside the port picker of a serial Target:
// the common speeds, the common frames, the options and the Modbus gateway,
// each item one change of the line's settings. Choosing an item rewrites the
// settings after the port's name through the common grammar, so that the
// result always parses; the name itself stays byte for byte.
//
// The items follow what the Target is: a gateway line (modbus-rtu or
// modbus-tcp) is offered its response timeouts, its quiet after each answer,
// its retries of a read, the quarantine of a silent unit and broadcast, and no xonxoff, which the grammar refuses beside a gateway;
// a line without one is offered the two modes and no gateway option. Options
// a gateway's Target may carry that are not offered here (silence=) are kept
// by every choice; those of the incoming port and writers= are kept byte for
// byte, as the operator wrote them.
#pragma once

#include "line_settings.h"

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::configurator {

enum class LineOption { kRtsCts, kXonXoff, kRs485, kDtr, kRts, kModbusRtu, kModbusTcp, kBroadcast, kReadOnly };

// The gateway's options that take a number: timeout= and guard= in
// milliseconds, retries= and quarantine= in counts.
enum class LineValue { kTimeout, kGuard, kRetries, kQuarantine };

struct LineFrame {
  ostrel::Parity parity = ostrel::Parity::kNone;
  int data_bits = 8;
  int stop_bits = 1;
  friend bool operator==(const LineFrame&, const LineFrame&) = default;
};

struct LineChoice {
  enum class What { kBaud, kFrame, kOption, kValue };
  What what = What::kBaud;
  std::uint32_t baud = 0;  // kBaud
  LineFrame frame{};       // kFrame
  LineOption option{};     // kOption
  LineValue value{};       // kValue: which, and its number
  std::uint32_t amount = 0;
  // kOption: what the option becomes. An option that is on is offered to
  // be turned off, and one that is off to be turned on.
  bool on = false;
  // The Target's own speed, frame or value, or an option that is on: the
  // item shows a mark.
  bool marked = false;
  friend bool operator==(const LineChoice&, const LineChoice&) = default;
};

// The items for a Target text, in the order they are shown: speeds, frames,
// the byte relay's options, the gateway's modes, then for a gateway line the
// timeouts, the quiets after an answer, the retries and the quarantines (the
// common ones and the Target's own), broadcast and readonly. A Target that does not parse gets the items of a line
// without a gateway, unmarked.
std::vector<LineChoice> LineChoicesFor(std::string_view target);

struct ChosenLine {
  enum class Outcome {
    kWritten,     // target holds the new Target
    kNoPort,      // nothing but blanks before the settings: no name to put them after
    kUnparsable,  // the settings there do not parse; error says why
    // The choice does not go with the settings as they now stand (typed
    // after the items were listed): error says why the result would not parse.
    kRefused,
  };
  Outcome outcome = Outcome::kWritten;
  std::string target{};
  std::optional<ostrel::LineSettingsError> error{};
};

// The Target with the choice made: the port's name as it stands, then the
// settings printed by the grammar. An option turned on turns off the options
// that drive the same wire (RTS/CTS, RS-485 and a fixed RTS level); a
// gateway mode turned on turns off the other mode, xonxoff and the byte
// relay's client rules, and turned off takes the gateway's options with it;
// readonly turned on takes writers= with it.
ChosenLine ApplyLineChoice(std::string_view target, const LineChoice& choice);

// A valued option of the gateway: its name in a Target, the setting it
// gives, and the values the settings picker offers.
struct LineValueRule {
  LineValue value;
  std::string_view name;
  std::uint32_t ostrel::LineSettings::*member;
  // The values offered, the default among them.
  std::span<const std::uint32_t> common;
};
const LineValueRule& RuleOf(LineValue value);
// The value a Target that leaves the option out has.
std::uint32_t DefaultOf(LineValue value);

}  // namespace ostrel::configurator
