/*
 * Flattens line breaks, then searches for the longest run of whole characters that fits a width as
 * the caller's function measures it; the original text goes into the tip whenever the shown line
 * differs from it.
 */
#include "fitted_text.h"

#include "utf8.h"

#include <algorithm>

namespace ostrel::configurator {

namespace {

constexpr std::string_view kEllipsis = "…";

std::string OneLine(std::string_view text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The CR is skipped and the LF after it becomes the one blank.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF is one break
    line += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  }
  return line;
}

std::string Utf8Of(const std::u32string& characters, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) AppendUtf8(text, characters[i]);
  return text;
}

}  // namespace

FittedText FitText(std::string_view text, int width, const TextWidth& measure) {
  std::string line = OneLine(text);
  if (measure(line) <= width) {
    // A text in one line already shows whole; one of several lines does not.
    return {line, line == text ? std::string() : std::string(text)};
  }
  const std::u32string characters = Utf8Characters(line);
  // The most characters that fit with the ellipsis after them.
  std::size_t fit = 0;
  // The whole line is known not to fit, so it is the upper bound. With 10 characters of which 6
  // fit, the middles tried are 5, 7 and 6.
  std::size_t too_many = characters.size();
  while (too_many - fit > 1) {
    const std::size_t middle = fit + (too_many - fit) / 2;
    if (measure(Utf8Of(characters, middle) + std::string(kEllipsis)) <= width) {
      fit = middle;
    } else {
      too_many = middle;
    }
  }
  while (fit > 0 && (characters[fit - 1] == U' ' || characters[fit - 1] == U'\t')) --fit;
  std::string shown = Utf8Of(characters, fit);
  // The search never measures a fit of 0, so the ellipsis alone is checked here; a narrower width
  // shows nothing.
  if (fit > 0 || measure(kEllipsis) <= width) shown += kEllipsis;
  return {std::move(shown), std::string(text)};
}

int FittedColumnWidth(const std::vector<std::string>& texts, int margins, const TextWidth& measure) {
  int widest = 0;
  for (const std::string& text : texts) widest = std::max(widest, measure(OneLine(text)));
  return widest + margins;
}

}  // namespace ostrel::configurator
