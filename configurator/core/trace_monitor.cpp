#include "trace_monitor.h"

#include "monitor_texts.h"
#include "trace/pcap_writer.h"
#include "trace/trace_text.h"

#include <algorithm>
#include <utility>

namespace ostrel::configurator {

TraceMonitor::TraceMonitor(MonitorTarget target, StreamChannel& channel, MonitorView& view, std::size_t max_lines)
    : target_(target), channel_(channel), view_(view), max_lines_(std::max<std::size_t>(max_lines, 1)) {}

TraceMonitor::~TraceMonitor() { channel_.Stop(); }

void TraceMonitor::Start() {
  running_ = true;
  ended_.reset();
  control::Request request{std::string(control::kTraceVerb), {{"ports", {target_.port}}}};
  channel_.Open(std::move(request), kAnswerDeadline,
                {[this](std::vector<std::string> lines, std::size_t skipped) { Received(std::move(lines), skipped); },
                 [this](const platform::CallResult& result) { Ended(result); }});
  view_.ShowState();
}

void TraceMonitor::Received(std::vector<std::string> lines, std::size_t skipped) {
  const std::size_t before = shown_.size();
  std::size_t pushed = 0;
  if (skipped > 0) {
    missed_ += skipped;
    pushed += Add(monitor_texts::MissedLine(skipped));
  }
  for (auto& line : lines) {
    std::string error;
    auto event = trace::DecodeEvent(line, error);
    if (!event) {
      pushed += Add(monitor_texts::UnreadLine(error));
      continue;
    }
    if (const auto* missed = std::get_if<trace::Missed>(&event->body)) {
      missed_ += missed->count;
      pushed += Add(monitor_texts::MissedLine(missed->count));
      continue;
    }
    ++received_;
    pushed += Add(trace::FormatEvent(*event));
    events_.push_back(std::move(*event));
    if (events_.size() > max_lines_) events_.pop_front();
  }
  // As the view sees it: of this batch, what still shows; of the lines
  // before, what the bound pushed out.
  const std::size_t added = std::min(pushed, shown_.size());
  const std::size_t removed = before - (shown_.size() - added);
  if (removed > 0 || added > 0) view_.ShowLines(removed, added);
  view_.ShowState();
}

std::size_t TraceMonitor::Add(std::string line) {
  auto& lines = paused_ ? waiting_ : shown_;
  lines.push_back(std::move(line));
  if (lines.size() > max_lines_) lines.pop_front();
  return paused_ ? 0 : 1;
}

void TraceMonitor::Ended(const platform::CallResult& result) {
  running_ = false;
  ended_ = monitor_texts::Ended(result);
  if (paused_) {
    paused_ = false;
    ShowWaiting();
  }
  view_.ShowState();
}

void TraceMonitor::PausePressed() {
  if (!running_) return;
  paused_ = !paused_;
  note_.clear();
  if (!paused_) ShowWaiting();
  view_.ShowState();
}

void TraceMonitor::ShowWaiting() {
  if (waiting_.empty()) return;
  const std::size_t added = std::min(waiting_.size(), max_lines_);
  const std::size_t removed = std::min(shown_.size(), shown_.size() + added > max_lines_ ? shown_.size() + added - max_lines_ : 0);
  shown_.erase(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(removed));
  shown_.insert(shown_.end(), std::make_move_iterator(waiting_.end() - static_cast<std::ptrdiff_t>(added)),
                std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  view_.ShowLines(removed, added);
}

void TraceMonitor::ClearPressed() {
  const std::size_t removed = shown_.size();
  shown_.clear();
  waiting_.clear();
  events_.clear();
  note_.clear();
  if (removed > 0) view_.ShowLines(removed, 0);
  view_.ShowState();
}

void TraceMonitor::WriteCapture(std::ostream& out) const {
  trace::PcapWriter capture(out);
  for (const auto& event : events_) capture.Write(event);
}

void TraceMonitor::Note(std::string text) {
  note_ = std::move(text);
  view_.ShowState();
}

std::string TraceMonitor::Title() const { return monitor_texts::Title(target_.row, target_.port, target_.gateway); }

std::string TraceMonitor::Status() const {
  std::string text = ended_    ? *ended_
                     : paused_ ? monitor_texts::Paused(received_, waiting_.size(), missed_)
                               : monitor_texts::Watching(target_.port, received_, missed_);
  return note_.empty() ? text : text + " " + note_;
}

std::string TraceMonitor::PauseText() const {
  return std::string(paused_ ? monitor_texts::kResume : monitor_texts::kPause);
}

}  // namespace ostrel::configurator
