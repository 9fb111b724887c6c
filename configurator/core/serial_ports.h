// The serial devices present on this computer, so that the port picker can
// offer them. One implementation per platform.
#pragma once

#include <string>
#include <vector>

namespace ostrel::configurator {

// Each device as the table's target field names it (UTF-8), in the order the
// port picker offers them.
std::vector<std::string> SerialDevicesPresent();

}  // namespace ostrel::configurator
