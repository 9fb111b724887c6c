// Each grid row's place in the running service. A row is the running entry
// whose line is the line the row would save, never the entry of its number:
// a save renumbers the rows below an added or removed one. Equal lines pair
// in order, the first such row with the first such entry.
#pragma once

#include "grid_document.h"
#include "legacy_code_page.h"
#include "running_service.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::configurator {

enum class LineState {
  kUnknown,     // the service's state is unknown: not running, no access, no answer
  kNotApplied,  // not in the running table: added or edited since the last apply
  kListening,   // listening, and a serial port open
  kFailed,      // one of its listeners, or its serial port, failed
  kLost,        // its serial port was lost and is being opened again
};

// The line each data row would save, as the service's status carries it
// (see service_text_rule.h); nothing for
// rows that save none (or hold a character the table cannot write). Index 0
// is the header row.
std::vector<std::optional<std::string>> RowLines(const GridDocument& document, const LegacyCodePage& code_page);

// For each row of row_lines, the index of its entry.
std::vector<std::optional<std::size_t>> MatchRows(const std::vector<std::optional<std::string>>& row_lines,
                                                  const std::vector<RunningEntry>& entries);

LineState StateOf(const RunningEntry& entry);

}  // namespace ostrel::configurator
