// What the operator may put into a field of the table.
#pragma once

#include <optional>
#include <string_view>

namespace ostrel::configurator {

// The first character that a field cannot hold, when there is one: ";" ends
// the field, a line break the line, and the reader stops at a NUL.
std::optional<char> RefusedCharacter(std::string_view text);

// The guard of the numeric columns: an edit that leaves the text empty, an
// integer by the integer-text rule, or that only removes characters from it.
// The last lets Backspace clean a cell that was no number when loaded.
bool NumericEditAllowed(std::string_view before, std::string_view after);

}  // namespace ostrel::configurator
