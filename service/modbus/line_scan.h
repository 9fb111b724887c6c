// A search of a serial line for the Modbus slaves on it: at which speed,
// frame and unit id something answers, and what it says it is. Like the
// line's scheduler it owns no device and no timer: it asks for the line's
// settings and its writes through ScanIo, takes the line's bytes and the
// time as arguments, so the whole search runs on a test clock.
//
// The rules:
// - only harmless requests go out: a read of one holding register as the
//   probe, then for each unit that answers, report slave id (FC 17) and read
//   device identification (FC 43/14); an exception answer is an answer too:
//   something is there;
// - settings are tried in the order meters ship with (9600 and 19200 first,
//   8N1 and 8E1 first), each for every unit of the range;
// - the first answer settles the speed and frame: the rest of the units are
//   swept at those settings only, since one line runs at one speed;
// - bytes that come back to a probe but make no answer are evidence that
//   the unit asked heard the request and answers in a frame not read here:
//   that unit alone is asked at the other frames of this speed, then at the
//   other settings, before the sweep goes on; an answer there settles them;
// - a probe waits for its answer the request's and the answer's time on
//   the line and answer_wait besides, and an answer ends when it is whole
//   or the line has been quiet for the silence; the next request waits the
//   frame silence after the last byte.
#pragma once

#include "line_settings.h"
#include "modbus/clock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrel::modbus {

struct ScanFrame {
  Parity parity = Parity::kNone;
  int data_bits = 8;
  int stop_bits = 1;
  bool operator==(const ScanFrame&) const = default;
};

struct ScanPlan {
  // Empty: the common ones, in the order meters ship with.
  std::vector<std::uint32_t> bauds;
  std::vector<ScanFrame> frames;
  std::uint8_t first_unit = 1;
  std::uint8_t last_unit = 247;
  Clock::duration answer_wait = std::chrono::milliseconds(50);
  // The shortest quiet that ends an answer: USB adapters deliver bytes in
  // bursts some 16 ms apart.
  Clock::duration silence_floor = std::chrono::milliseconds(20);
};

// The speeds and frames a plan that names none tries, in their order.
std::vector<std::uint32_t> CommonBauds();
std::vector<ScanFrame> CommonFrames();

struct ScanFind {
  std::uint32_t baud;
  ScanFrame frame;
  std::uint8_t unit;
  // What the unit says it is: its device identification's vendor, product
  // and revision, or its report slave id in printable form; empty when it
  // gives neither.
  std::string identification;
};

struct ScanProgress {
  std::uint32_t baud;
  ScanFrame frame;
  std::uint8_t unit;            // probed last
  std::size_t probes_done;
  std::size_t probes_left;      // at most this many more
  Clock::duration time_left;    // at most, at the probes' pace so far
};

class ScanIo {
 public:
  virtual ~ScanIo() = default;
  // The device takes these settings; bytes read before belong to the old ones.
  virtual void SetLine(const LineSettings& line) = 0;
  virtual void WriteLine(std::span<const std::uint8_t> frame) = 0;
  virtual void Progress(const ScanProgress& progress) = 0;
  virtual void Found(const ScanFind& find) = 0;
};

class LineScan {
 public:
  LineScan(ScanPlan plan, ScanIo& io);
  LineScan(const LineScan&) = delete;
  LineScan& operator=(const LineScan&) = delete;

  void Start(TimePoint now);
  void LineBytes(std::span<const std::uint8_t> bytes, TimePoint now);
  void Poll(TimePoint now);
  std::optional<TimePoint> NextDeadline() const;
  bool Finished() const { return finished_; }

 private:
  struct Setting {
    std::uint32_t baud;
    ScanFrame frame;
  };
  enum class Ask { kProbe, kSlaveId, kIdentification };
  enum class Heard { kNothing, kAnswer, kNoise };

  void Apply(TimePoint now);
  void Send(TimePoint now);
  void Judge(TimePoint now);
  Heard Hear() const;
  bool AnswerComplete() const;
  // After each probe: the next unit, the next setting, or the end.
  void NextProbe(TimePoint now);
  // The setting asked at now.
  const Setting& Current() const { return focus_.empty() ? settings_.front() : focus_.front(); }
  // A unit that answered with noise, asked at every other setting.
  void Focus(TimePoint now);
  void LeaveFocus(TimePoint now);
  bool Found(std::uint8_t unit) const;
  void Report(TimePoint now);
  std::size_t ProbesLeft() const;

  ScanPlan plan_;
  ScanIo& io_;
  std::vector<Setting> settings_;  // those left to try, the current first
  bool settled_ = false;
  // The settings a unit that answered with noise is asked at, the current
  // first, and where the sweep goes on if none of them gives an answer.
  std::vector<Setting> focus_;
  std::uint8_t resume_unit_ = 0;
  std::uint8_t unit_ = 1;
  Ask ask_ = Ask::kProbe;
  std::vector<std::uint8_t> request_;
  std::vector<std::uint8_t> heard_;
  bool awaiting_ = false;
  TimePoint send_at_{};
  TimePoint deadline_{};
  TimePoint last_byte_{};
  TimePoint started_{};
  std::size_t probes_done_ = 0;
  std::optional<ScanFind> find_;   // the unit being identified
  std::vector<ScanFind> finds_;
  bool finished_ = false;
};

}  // namespace ostrel::modbus
