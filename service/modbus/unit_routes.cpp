/*
 * Keeps one slot per possible unit id, filled by Claim and read by Find.
 */
#include "modbus/unit_routes.h"

namespace ostrel::modbus {

std::optional<std::size_t> UnitRoutes::Claim(std::size_t entry, const UnitRange& range) {
  // The counter is wider than a byte: an 8-bit one would wrap after 255 and never end a range
  // reaching there.
  for (unsigned unit = range.first; unit <= range.last; ++unit) {
    if (slots_[unit].claimed) return slots_[unit].entry;
  }
  for (unsigned unit = range.first; unit <= range.last; ++unit) {
    slots_[unit] = {true, entry, range.LineUnit(static_cast<std::uint8_t>(unit))};
  }
  return std::nullopt;
}

std::optional<UnitRoutes::Route> UnitRoutes::Find(std::uint8_t unit) const {
  const Slot& slot = slots_[unit];
  if (!slot.claimed) return std::nullopt;
  return Route{slot.entry, slot.line_unit};
}

}  // namespace ostrel::modbus
