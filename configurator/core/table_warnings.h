// What makes a table that saves but cannot work as meant: told to the
// operator at save time, without stopping the save.
#pragma once

#include "grid_document.h"

#include <string>
#include <vector>

namespace ostrel::configurator {

// The warnings (UTF-8 sentences) for the rows about to be saved: first each
// row's own port faults in row order, then ports used twice. Ports are read
// as the service reads them.
std::vector<std::string> TableWarnings(const GridDocument& document, const std::vector<int>& saved_rows);

}  // namespace ostrel::configurator
