// A search of one serial device for its Modbus slaves, as the service
// streams it: how far it got, what answered, and how it ended. The lines
// are those of the service's scan request:
//
//   {"kind":"progress","baud":19200,"frame":"8E1","unit":37,"done":120,"left":7290,"seconds_left":480}
//   {"kind":"found","baud":19200,"frame":"8E1","unit":17,"identification":"..."}
//   {"kind":"done","found":1}            or with "error": the device's failure
//
// Fields it does not know are ignored, so that a newer service still reads.
#pragma once

#include "control/control_client.h"
#include "line_choices.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::configurator {

struct ScanFind {
  std::uint32_t baud = 0;
  LineFrame frame{};
  int unit = 0;
  std::string identification;  // empty when the slave tells none
  friend bool operator==(const ScanFind&, const ScanFind&) = default;
};

struct ScanProgress {
  std::uint32_t baud = 0;
  LineFrame frame{};
  int unit = 0;
  std::uint64_t done = 0;  // probes sent
  std::uint64_t left = 0;  // probes still to send, at most
  std::uint64_t seconds_left = 0;
  friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

enum class ScanPhase {
  kStarting,  // asked, no answer yet
  kRunning,
  kFinished,  // the service said it is over
  kStopped,   // ended by the operator before that
  kFailed,    // the device failed, the service refused or could not be reached
};

// "8E1" as the service writes a frame; nothing for any other text.
std::optional<LineFrame> ReadFrame(std::string_view text);

class ScanModel {
 public:
  explicit ScanModel(std::string device) : device_(std::move(device)) {}

  // One line of the stream, without its "\n". A line that is none of the
  // scan's is counted and otherwise left alone.
  void LineReceived(std::string_view line);
  // The stream is over, with the channel's result.
  void StreamEnded(const platform::CallResult& result);
  // Lines the stream lost before it could hand them over.
  void LinesLost(std::size_t count) { lost_ += count; }
  // The operator stopped it: what was found stays.
  void Stopped();

  const std::string& Device() const { return device_; }
  ScanPhase Phase() const { return phase_; }
  bool Active() const { return phase_ == ScanPhase::kStarting || phase_ == ScanPhase::kRunning; }
  const std::optional<ScanProgress>& Progress() const { return progress_; }
  // 0 to 100; 100 only once nothing is left.
  int Percent() const;
  const std::vector<ScanFind>& Found() const { return found_; }
  // Why it failed (the service's or the channel's words), for kFailed.
  const std::string& Failure() const { return failure_; }
  // kFailed because the service refused to start it, rather than a failure
  // of the device or the channel during it.
  bool Refused() const { return refused_; }
  platform::CallOutcome FailedOutcome() const { return failed_outcome_; }
  int UnreadLines() const { return unread_; }
  std::size_t LostLines() const { return lost_; }

 private:
  void Fail(platform::CallOutcome outcome, std::string why, bool refused);

  std::string device_;
  ScanPhase phase_ = ScanPhase::kStarting;
  std::optional<ScanProgress> progress_;
  std::vector<ScanFind> found_;
  std::string failure_;
  bool refused_ = false;
  platform::CallOutcome failed_outcome_ = platform::CallOutcome::kAnswered;
  int unread_ = 0;
  std::size_t lost_ = 0;
};

// The Target with the speed and frame found, as the settings picker would
// write them one after the other: the port's name and every other setting
// kept. The unit found has no place in a Target.
ChosenLine TargetWithScanFind(std::string_view target, const ScanFind& found);

}  // namespace ostrel::configurator
