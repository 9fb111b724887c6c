// The unit ids a gateway entry serves on a port shared with other gateway
// entries, and what they are called on its line:
//
//     units=A-B[:C]      units=1-20   units=101-120:1   units=255:1
//
// A and B from 1 to 255, A not above B: the master's ids. With :C (1 to
// 247) they are renumbered on the line to C, C+1, ...; without it they
// keep their ids, which must then be line ids (at most 247). A lone A is
// the range A-A.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct UnitRange {
  std::uint8_t first = 1;
  std::uint8_t last = 247;
  std::uint8_t line_first = 1;  // the line's id of first

  bool Holds(std::uint8_t unit) const { return unit >= first && unit <= last; }
  bool Overlaps(const UnitRange& other) const { return first <= other.last && other.first <= last; }
  // The line's id of a unit the range holds.
  std::uint8_t LineUnit(std::uint8_t unit) const { return static_cast<std::uint8_t>(line_first + (unit - first)); }

  bool operator==(const UnitRange&) const = default;
};

std::optional<UnitRange> ParseUnitRange(std::string_view text);
// A-B, or A alone, then :C when the ids are renumbered.
std::string PrintUnitRange(const UnitRange& range);

}  // namespace ostrel
