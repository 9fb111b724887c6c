// How the running service's state reaches the operator: the colour of each
// row's fixed cell, and the words for it, since colour is never the only
// sign; the service's line in the status bar; the Apply button's hint and
// the result of applying. All text UTF-8.
#pragma once

#include "apply_rule.h"
#include "reload_result.h"
#include "row_live_state.h"
#include "running_service.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::configurator {

namespace live_texts {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Nothing for a row not in the running table: its cell keeps the grid's colour.
std::optional<Rgb> LineColour(LineState state);

inline constexpr std::string_view kApplyHint = "Применить к работающему сервису";
// The hint of the Apply button: what it does, and why it is off.
std::string ApplyHint(ApplyBlock block);

// A "2026-12-15T18:07:17Z" of the service as "15.12.2026 18:07:17 UTC";
// any other text as it is.
std::string TimeText(std::string_view time);

// The row's state in a few words, a gateway's requests, timeouts and units
// in quarantine among them; entry is the row's running entry, if any.
std::string LineWords(LineState state, const RunningEntry* entry, const ServiceStatus& status);
// The words, then a gateway line's counters, the clients, the bytes each way
// and the last error.
std::string LineTooltip(LineState state, const RunningEntry* entry, const ServiceStatus& status);

// The service's state for the status bar.
std::string ServiceLine(const ServiceStatus& status);
// The current row's state before it.
std::string RowAndService(int row, const std::string& line_words, const std::string& service_line);

// "Применено: открыт 1 порт, закрыт 1, без изменений 6".
std::string Applied(const ReloadResult& result);
// The service refused the table and runs as before.
std::string ApplyRefused(const std::string& reason);
// The request did not get through.
std::string ApplyFailed(const std::string& reason);

}  // namespace live_texts

}  // namespace ostrel::configurator
