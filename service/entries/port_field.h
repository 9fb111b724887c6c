// A port field of the table that names no TCP port. The integer-text rule
// makes anything it cannot read 0, and a listener on port 0 (or on the low
// 16 bits of 70000) would listen where nobody named and relay a meter's
// traffic to whoever finds it: such a side opens nothing instead.
#pragma once

#include "entry_table.h"
#include "log/service_log.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

inline bool NamesATcpPort(std::int32_t value) { return value >= 1 && value <= 65535; }

// When value, entry k's field `field`, names no port: logs so, unless the
// field is blank (an empty line asks for nothing), and returns the reason
// for the entry's status, in UTF-8.
std::optional<std::string> PortFieldRefused(const ServiceLog& log, const EntryTable& table, std::int32_t k,
                                            int field, std::int32_t value);

}  // namespace ostrel
