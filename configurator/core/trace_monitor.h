// The monitor of one entry: the service's live trace of the entry's incoming
// port as lines of text, kept to a bound, with pause, clear and a capture of
// what it holds. The stream comes through a StreamChannel, whose batches
// arrive on the front end's loop; the front end draws what it is told.
//
// Pause freezes what shows but keeps receiving: what came meanwhile waits,
// within the same bound, and shows on resume. Clear empties both.
#pragma once

#include "monitor_target.h"
#include "monitor_view.h"
#include "stream_channel.h"
#include "trace/trace_event.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::configurator {

class TraceMonitor {
 public:
  // Lines the window keeps; the oldest go first.
  static constexpr std::size_t kMaxLines = 5000;
  static constexpr std::chrono::milliseconds kAnswerDeadline{10000};

  TraceMonitor(MonitorTarget target, StreamChannel& channel, MonitorView& view, std::size_t max_lines = kMaxLines);
  // Ends the stream.
  ~TraceMonitor();
  TraceMonitor(const TraceMonitor&) = delete;
  TraceMonitor& operator=(const TraceMonitor&) = delete;

  void Start();
  void PausePressed();
  void ClearPressed();
  // The events behind the lines held, shown or waiting, as a pcap capture.
  void WriteCapture(std::ostream& out) const;

  const std::deque<std::string>& Lines() const { return shown_; }
  const MonitorTarget& Target() const { return target_; }
  std::string Title() const;
  std::string Status() const;
  std::string PauseText() const;
  bool Paused() const { return paused_; }
  // Whether the stream runs: the pause button does something.
  bool Running() const { return running_; }
  bool HasCapture() const { return !events_.empty(); }
  std::size_t CaptureEvents() const { return events_.size(); }
  // A note of the front end's own (a capture saved or not), after the status
  // until the next pause or clear.
  void Note(std::string text);

 private:
  void Received(std::vector<std::string> lines, std::size_t skipped);
  void Ended(const platform::CallResult& result);
  // To what shows, or while paused to what waits; 1 when it shows.
  std::size_t Add(std::string line);
  void ShowWaiting();

  MonitorTarget target_;
  StreamChannel& channel_;
  MonitorView& view_;
  std::size_t max_lines_;
  std::deque<std::string> shown_;
  std::deque<std::string> waiting_;  // received while paused
  std::deque<trace::Event> events_;  // for the capture, as many as lines
  std::uint64_t received_ = 0;
  std::uint64_t missed_ = 0;
  bool paused_ = false;
  bool running_ = false;
  std::optional<std::string> ended_;
  std::string note_;
};

}  // namespace ostrel::configurator
