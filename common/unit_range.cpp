#include "unit_range.h"

namespace ostrel {

namespace {

// 1 to 255, decimal digits only.
std::optional<unsigned> ReadUnit(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 255) return std::nullopt;
  return value;
}

constexpr unsigned kHighestLineUnit = 247;

}  // namespace

std::optional<UnitRange> ParseUnitRange(std::string_view text) {
  std::string_view ids = text, renumbered;
  const bool has_line_first = text.find(':') != std::string_view::npos;
  if (has_line_first) {
    ids = text.substr(0, text.find(':'));
    renumbered = text.substr(text.find(':') + 1);
  }
  const std::size_t dash = ids.find('-');
  const auto first = ReadUnit(ids.substr(0, dash));
  const auto last = dash == std::string_view::npos ? first : ReadUnit(ids.substr(dash + 1));
  if (!first || !last || *first > *last) return std::nullopt;
  unsigned line_first = *first;
  if (has_line_first) {
    const auto c = ReadUnit(renumbered);
    if (!c) return std::nullopt;
    line_first = *c;
  }
  if (line_first + (*last - *first) > kHighestLineUnit) return std::nullopt;
  return UnitRange{static_cast<std::uint8_t>(*first), static_cast<std::uint8_t>(*last),
                   static_cast<std::uint8_t>(line_first)};
}

std::string PrintUnitRange(const UnitRange& range) {
  std::string text = std::to_string(range.first);
  if (range.last != range.first) text += "-" + std::to_string(range.last);
  if (range.line_first != range.first) text += ":" + std::to_string(range.line_first);
  return text;
}

}  // namespace ostrel
