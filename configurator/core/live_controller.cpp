#include "live_controller.h"

#include <system_error>
#include <utility>

namespace ostrel::configurator {

namespace {

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

LiveController::LiveController(const EditingController& editing, const LegacyCodePage& code_page,
                               std::filesystem::path table_file, ServiceChannel& channel, LiveView& view,
                               GridView& status, OperatorPrompts& prompts)
    : editing_(editing),
      code_page_(code_page),
      table_file_(std::move(table_file)),
      channel_(channel),
      view_(view),
      status_bar_(status),
      prompts_(prompts) {}

void LiveController::Tick() {
  if (asking_) return;
  asking_ = true;
  channel_.Send({"status"}, kStatusDeadline, [this](const ostrel::platform::CallResult& call) { StatusAnswered(call); });
}

void LiveController::StatusAnswered(const ostrel::platform::CallResult& call) {
  asking_ = false;
  status_ = ReadStatus(call);
  Show();
}

void LiveController::GridChanged() { Show(); }

void LiveController::ApplyPressed() {
  // The rule as it stands now, not as it was last shown.
  Show();
  if (apply_ != ApplyBlock::kNone) return;
  applying_ = true;
  Show();
  channel_.Send({"reload"}, kReloadDeadline, [this](const ostrel::platform::CallResult& call) { ReloadAnswered(call); });
}

void LiveController::ReloadAnswered(const ostrel::platform::CallResult& call) {
  applying_ = false;
  using ostrel::platform::CallOutcome;
  if (call.outcome == CallOutcome::kAnswered && call.answer.Ok()) {
    status_bar_.ShowStatus(live_texts::Applied(ReadReloadResult(call.answer.Result())));
  } else if (call.outcome == CallOutcome::kAnswered) {
    // The table stays saved; the service keeps running the one it had.
    status_bar_.ShowStatus(live_texts::ApplyFailed(call.answer.Failure().message));
    prompts_.ReportFailure(live_texts::ApplyRefused(call.answer.Failure().message));
  } else {
    status_bar_.ShowStatus(live_texts::ApplyFailed(call.message));
  }
  Show();
  // The rows' new states, at once rather than at the next tick.
  Tick();
}

bool LiveController::SameTable() const {
  const std::string& running = status_.service.table;
  if (running.empty()) return true;
  const std::filesystem::path theirs = PathFromUtf8(running);
  std::error_code error;
  const bool same = std::filesystem::equivalent(theirs, table_file_, error);
  if (!error) return same;
  // Either file is missing (a table saved empty is removed): compare names.
  return theirs.lexically_normal() == table_file_.lexically_normal();
}

void LiveController::Show() {
  const GridDocument& document = editing_.Document();
  std::vector<LineLook> looks(static_cast<std::size_t>(document.RowCount()));
  const bool known = status_.reach == ServiceReach::kRunning && status_.service.entries_known;
  const auto& entries = status_.service.entries;
  std::vector<std::optional<std::size_t>> match;
  if (known) match = MatchRows(RowLines(document, code_page_), entries);
  for (std::size_t r = 1; r < looks.size(); ++r) {
    const RunningEntry* entry = known && match[r] ? &entries[*match[r]] : nullptr;
    LineState state = LineState::kUnknown;
    if (known) state = entry != nullptr ? StateOf(*entry) : LineState::kNotApplied;
    // A blank row is no line at all: it shows nothing, whatever the service.
    if (document.RowIsBlank(static_cast<int>(r))) state = LineState::kNotApplied;
    looks[r] = {state, live_texts::LineColour(state), {}, {}};
    if (!document.RowIsBlank(static_cast<int>(r))) {
      looks[r].words = live_texts::LineWords(state, entry, status_);
      looks[r].tooltip = live_texts::LineTooltip(state, entry, status_);
    }
  }

  std::string service_text = live_texts::ServiceLine(status_);
  // The current row's state goes first, unless the service's own line
  // already says why it is unknown.
  if (const auto cell = editing_.CurrentCell(); cell && document.IsDataRow(cell->row)) {
    const LineLook& look = looks[static_cast<std::size_t>(cell->row)];
    if (!look.words.empty() && look.state != LineState::kUnknown) {
      service_text = live_texts::RowAndService(cell->row, look.words, service_text);
    }
  }

  const ApplyBlock apply = ApplyBlockFor({status_.reach, applying_, SameTable(), document.Modified()});
  // The window redraws only what changed: a tick mostly changes nothing.
  if (!shown_once_ || looks != looks_) view_.ShowLineLooks(looks);
  if (!shown_once_ || service_text != service_text_) view_.ShowServiceState(service_text);
  if (!shown_once_ || apply != apply_) view_.ShowApplyButton(apply == ApplyBlock::kNone, live_texts::ApplyHint(apply));
  looks_ = std::move(looks);
  service_text_ = std::move(service_text);
  apply_ = apply;
  shown_once_ = true;
}

}  // namespace ostrel::configurator
