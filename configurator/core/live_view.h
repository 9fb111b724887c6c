// What the live controller has the window show of the running service.
#pragma once

#include "live_texts.h"
#include "row_live_state.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel::configurator {

// One row's fixed cell: its colour (none: the grid's own) and its words.
struct LineLook {
  LineState state = LineState::kUnknown;
  std::optional<live_texts::Rgb> colour;
  std::string words;
  std::string tooltip;
  friend bool operator==(const LineLook&, const LineLook&) = default;
};

class LiveView {
 public:
  virtual ~LiveView() = default;
  // looks[r] for every row r of the grid; looks[0], the header row, is unused.
  virtual void ShowLineLooks(const std::vector<LineLook>& looks) = 0;
  // The status bar's part for the service and the current row.
  virtual void ShowServiceState(const std::string& text) = 0;
  virtual void ShowApplyButton(bool enabled, const std::string& hint) = 0;
};

}  // namespace ostrel::configurator
