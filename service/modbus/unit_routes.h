// Which of the gateway entries that share one port serves a master's unit
// id, and the id the unit has on that entry's line. Ranges of one port
// never overlap: a range that would is refused, naming the entry that holds
// the ids first, and the table keeps what it had.
#pragma once

#include "unit_range.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ostrel::modbus {

class UnitRoutes {
 public:
  struct Route {
    std::size_t entry;
    std::uint8_t line_unit;
    bool operator==(const Route&) const = default;
  };

  // Adds entry's range, or returns the entry already serving one of its ids.
  std::optional<std::size_t> Claim(std::size_t entry, const UnitRange& range);
  // Nothing for an id no entry serves.
  std::optional<Route> Find(std::uint8_t unit) const;

 private:
  struct Slot {
    bool claimed = false;
    std::size_t entry = 0;
    std::uint8_t line_unit = 0;
  };
  std::array<Slot, 256> slots_{};
};

}  // namespace ostrel::modbus
