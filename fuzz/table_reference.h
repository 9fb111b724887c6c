// Slow, plain models of the table file's reading rules, written from the
// rules' wording and not from the production code, so that a fuzz target
// can tell when the two disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::fuzz {

// Cut at the first NUL, turn every CR LF and then every lone CR into LF,
// split at LF; a final LF ends the last line instead of starting a new one.
std::vector<std::string> ReferenceSplitLines(std::string_view text);

// The line cut at every ";" into pieces: field n is piece n with its leading
// blanks dropped, and "0" beyond the piece after the last ";".
std::string ReferenceGetField(std::string_view line, std::int32_t n);

// Blanks, a sign, a prefix, digits of its base and nothing else; in range
// when, without leading zeros, the digits are few enough and the value fits.
std::optional<std::int32_t> ReferenceIntegerText(std::string_view text);

}  // namespace ostrel::fuzz
