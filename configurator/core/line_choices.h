// The settings picker that opens beside the port picker of a serial Target:
// the common speeds, the common frames and the options, each item one change
// of the line's settings. Choosing an item rewrites the settings after the
// port's name through the common grammar, so that the result always parses;
// the name itself stays byte for byte.
#pragma once

#include "line_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class LineOption { kRtsCts, kXonXoff, kRs485, kDtr, kRts };

struct LineFrame {
  ostrel::Parity parity = ostrel::Parity::kNone;
  int data_bits = 8;
  int stop_bits = 1;
  friend bool operator==(const LineFrame&, const LineFrame&) = default;
};

struct LineChoice {
  enum class What { kBaud, kFrame, kOption };
  What what = What::kBaud;
  std::uint32_t baud = 0;  // kBaud
  LineFrame frame{};       // kFrame
  LineOption option{};     // kOption
  // kOption: what the option becomes. An option that is on is offered to
  // be turned off, and one that is off to be turned on.
  bool on = false;
  // The Target's own speed or frame, or an option that is on: the item shows
  // a mark.
  bool marked = false;
  friend bool operator==(const LineChoice&, const LineChoice&) = default;
};

// The items for a Target text, in the order they are shown: speeds, frames,
// options. A Target that does not parse gets the same items, unmarked.
std::vector<LineChoice> LineChoicesFor(std::string_view target);

struct ChosenLine {
  enum class Outcome {
    kWritten,     // target holds the new Target
    kNoPort,      // nothing but blanks before the settings: no name to put them after
    kUnparsable,  // the settings there do not parse; error says why
  };
  Outcome outcome = Outcome::kWritten;
  std::string target{};
  std::optional<ostrel::LineSettingsError> error{};
};

// The Target with the choice made: the port's name as it stands, then the
// settings printed by the grammar. An option turned on turns off the options
// that drive the same wire (RTS/CTS, RS-485 and a fixed RTS level).
ChosenLine ApplyLineChoice(std::string_view target, const LineChoice& choice);
