// The first words of a serial device that did not open, alike for an entry
// that relays raw and a gateway entry: that it did not open, and when the
// device refused a setting, which one. Who holds a busy device each kind
// says itself, as only it knows the holders.
#pragma once

#include "log/service_log.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace ostrel {

// Logs that entry k's device, whose Target is target, did not open; when e
// is a refused setting, logs which and returns the reason for the entry's
// status (UTF-8), else nothing.
std::optional<std::string> SerialOpenRefused(const ServiceLog& log, std::int32_t k, const std::string& target,
                                             const std::exception& e);

}  // namespace ostrel
