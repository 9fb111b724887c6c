// A text shown in a room of fixed width, as a status bar part or a grid
// cell shows it: one line, cut off with "…" when it does not fit, and then
// whole in the tip, so that no text is out of the operator's reach.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::configurator {

// The width of a text as the front end draws it, in its pixels.
using TextWidth = std::function<int(std::string_view)>;

struct FittedText {
  // One line, cut off with "…" when it did not fit.
  std::string text;
  // The whole text, line breaks and all, when text does not show it whole;
  // empty otherwise.
  std::string tip;
  friend bool operator==(const FittedText&, const FittedText&) = default;
};

// The text in one line of width: line breaks become blanks, and what does
// not fit is cut at a character, the blanks before the cut dropped, and "…"
// put in its place.
FittedText FitText(std::string_view text, int width, const TextWidth& measure);

// The width a column needs to show each of texts whole: the widest, plus
// margins (the cell's inset and the editor's, both sides).
int FittedColumnWidth(const std::vector<std::string>& texts, int margins, const TextWidth& measure);

}  // namespace ostrel::configurator
