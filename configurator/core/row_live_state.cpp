#include "row_live_state.h"

#include "service_text_rule.h"
#include "table_io.h"
#include "utf8.h"

#include <map>
#include <variant>

namespace ostrel::configurator {

std::vector<std::optional<std::string>> RowLines(const GridDocument& document, const LegacyCodePage& code_page) {
  std::vector<std::optional<std::string>> lines(static_cast<std::size_t>(document.RowCount()));
  for (int r = 1; r < document.RowCount(); ++r) {
    if (!RowIsSaved(document, r)) continue;
    const auto line = ComposeLine(document, r, code_page);
    const auto* text = std::get_if<std::string>(&line);
    if (text == nullptr) continue;
    // As the service carries the line it read, so that the two compare.
    lines[static_cast<std::size_t>(r)] =
        IsValidUtf8(*text) || !ServiceReadsLegacyText() ? ChannelText(*text) : code_page.ToUtf8(*text);
  }
  return lines;
}

std::vector<std::optional<std::size_t>> MatchRows(const std::vector<std::optional<std::string>>& row_lines,
                                                  const std::vector<RunningEntry>& entries) {
  // The entries of each line, in the running table's order, taken one by one.
  std::map<std::string, std::vector<std::size_t>, std::less<>> unclaimed;
  for (std::size_t e = entries.size(); e-- > 0;) unclaimed[entries[e].line].push_back(e);
  std::vector<std::optional<std::size_t>> match(row_lines.size());
  for (std::size_t r = 0; r < row_lines.size(); ++r) {
    if (!row_lines[r]) continue;
    const auto it = unclaimed.find(*row_lines[r]);
    if (it == unclaimed.end() || it->second.empty()) continue;
    match[r] = it->second.back();
    it->second.pop_back();
  }
  return match;
}

LineState StateOf(const RunningEntry& entry) {
  if (entry.listener.state != "listening") return LineState::kFailed;
  if (entry.server_listener && entry.server_listener->state != "listening") return LineState::kFailed;
  if (!entry.serial || entry.serial->state == "open") return LineState::kListening;
  if (entry.serial->state == "lost") return LineState::kLost;
  return LineState::kFailed;
}

}  // namespace ostrel::configurator
