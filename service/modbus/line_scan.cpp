/*
 * Sweeps unit ids over a list of line settings until one answers with a good CRC, then asks the
 * remaining units at that speed and frame only. The caller polls at NextDeadline; Send puts one
 * request out, LineBytes or a later Poll ends the wait, and Judge picks the next step from what
 * was heard. One request at most is outstanding, and awaiting_ tells whether send_at_ or the
 * answer's end comes next. Noise diverts the sweep into focus_, which Current() follows for as
 * long as it holds anything.
 */
#include "modbus/line_scan.h"

#include "modbus/adu.h"
#include "modbus/crc16.h"
#include "modbus/line_timing.h"

#include <algorithm>
#include <cctype>

namespace ostrel::modbus {

namespace {

constexpr std::uint8_t kReadHoldingRegisters = 0x03;
constexpr std::uint8_t kReportSlaveId = 0x11;
constexpr std::uint8_t kEncapsulated = 0x2B;
constexpr std::uint8_t kDeviceIdentification = 0x0E;

// Counts the bits of one character on the wire, start bit included: 8N1 gives 1 + 8 + 0 + 1 = 10,
// 8E1 gives 11.
LineTiming TimingOf(std::uint32_t baud, const ScanFrame& frame) {
  const unsigned bits = 1 + static_cast<unsigned>(frame.data_bits) + (frame.parity == Parity::kNone ? 0 : 1) +
                        static_cast<unsigned>(frame.stop_bits);
  return {baud, bits};
}

// Printable ASCII, runs of anything else as one blank, trimmed.
std::string Printable(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else if (!text.empty() && text.back() != ' ') {
      text += ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The objects of a read device identification answer (the frame without
// its CRC), their values joined by blanks; empty if it holds none.
std::string IdentificationObjects(std::span<const std::uint8_t> frame) {
  // unit, 2B, 0E, read code, conformity, more follows, next id, count
  if (frame.size() < 8) return {};
  // Objects follow the 8 header bytes as id, length and value. With a length of 5 at the first,
  // its value covers offsets 10 to 14 and the next object starts at 15. A value that runs past the
  // frame ends the loop; those before it are kept.
  std::size_t at = 8;
  std::string text;
  for (std::uint8_t n = 0; n < frame[7] && at + 2 <= frame.size(); ++n) {
    const std::size_t length = frame[at + 1];
    if (at + 2 + length > frame.size()) break;
    const std::string value = Printable(frame.subspan(at + 2, length));
    if (!value.empty()) text += (text.empty() ? "" : " ") + value;
    at += 2 + length;
  }
  return text;
}

}  // namespace

std::vector<std::uint32_t> CommonBauds() { return {9600, 19200, 38400, 115200, 57600, 4800, 2400, 1200}; }

std::vector<ScanFrame> CommonFrames() {
  return {{Parity::kNone, 8, 1}, {Parity::kEven, 8, 1}, {Parity::kOdd, 8, 1}, {Parity::kNone, 8, 2}};
}

// Bounds given the wrong way round are swapped, and unit 0, the broadcast id, is raised to 1. The
// default eight speeds and four frames make 32 settings.
LineScan::LineScan(ScanPlan plan, ScanIo& io) : plan_(std::move(plan)), io_(io) {
  if (plan_.bauds.empty()) plan_.bauds = CommonBauds();
  if (plan_.frames.empty()) plan_.frames = CommonFrames();
  if (plan_.first_unit > plan_.last_unit) std::swap(plan_.first_unit, plan_.last_unit);
  plan_.first_unit = std::max<std::uint8_t>(plan_.first_unit, 1);
  plan_.last_unit = std::clamp<std::uint8_t>(plan_.last_unit, plan_.first_unit, kHighestSlave);
  // Each speed with each frame, speed by speed: the speed is what differs
  // most between meters.
  for (const std::uint32_t baud : plan_.bauds) {
    for (const ScanFrame& frame : plan_.frames) settings_.push_back({baud, frame});
  }
  unit_ = plan_.first_unit;
}

void LineScan::Start(TimePoint now) {
  started_ = now;
  if (settings_.empty()) {
    finished_ = true;
    return;
  }
  Apply(now);
  Poll(now);
}

// Called between requests, once focus_ or settings_ has its new front, since it reads the setting
// through Current().
void LineScan::Apply(TimePoint now) {
  const Setting& setting = Current();
  LineSettings line;
  line.baud = setting.baud;
  line.parity = setting.frame.parity;
  line.data_bits = setting.frame.data_bits;
  line.stop_bits = setting.frame.stop_bits;
  io_.SetLine(line);
  // What the device still held at the old settings drains meanwhile.
  send_at_ = now + std::max(TimingOf(setting.baud, setting.frame).FrameSilence(), plan_.silence_floor);
}

void LineScan::Send(TimePoint now) {
  const Setting& setting = Current();
  std::vector<std::uint8_t> pdu;
  switch (ask_) {
    case Ask::kProbe: pdu = {kReadHoldingRegisters, 0, 0, 0, 1}; break;
    case Ask::kSlaveId: pdu = {kReportSlaveId}; break;
    case Ask::kIdentification: pdu = {kEncapsulated, kDeviceIdentification, 0x01, 0x00}; break;
  }
  request_.clear();
  AppendRtuFrame(request_, unit_, pdu);
  heard_.clear();
  awaiting_ = true;
  const LineTiming timing = TimingOf(setting.baud, setting.frame);
  // A probe's answer is 7 bytes; an identification may be long.
  const std::size_t answer = ask_ == Ask::kProbe ? 7 : 64;
  // Bounds only the wait for the first byte. A probe is 8 bytes and its answer 7, about 15.6 ms
  // together at 9600 baud 8N1; with 50 ms of answer_wait the unit has some 66 ms.
  deadline_ = now + timing.TransmitTime(request_.size()) + timing.TransmitTime(answer) + plan_.answer_wait;
  io_.WriteLine(request_);
}

void LineScan::LineBytes(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (finished_ || !awaiting_ || bytes.empty()) return;
  // Bytes past the longest RTU frame are dropped, but they still move last_byte_, as the silence
  // runs from the last byte on the line.
  const std::size_t room = kMaxRtuFrame - std::min(kMaxRtuFrame, heard_.size());
  heard_.insert(heard_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
  last_byte_ = now;
  if (AnswerComplete()) Judge(now);
}

void LineScan::Poll(TimePoint now) {
  if (finished_) return;
  if (awaiting_) {
    const Setting& setting = Current();
    const Clock::duration silence =
        std::max(TimingOf(setting.baud, setting.frame).FrameSilence(), plan_.silence_floor);
    // An answer that began in time is heard to its end.
    const bool over = heard_.empty() ? now >= deadline_ : now >= last_byte_ + silence;
    if (over) Judge(now);
    return;
  }
  if (now >= send_at_) Send(now);
}

std::optional<TimePoint> LineScan::NextDeadline() const {
  if (finished_) return std::nullopt;
  if (!awaiting_) return send_at_;
  if (heard_.empty()) return deadline_;
  const Setting& setting = Current();
  return last_byte_ + std::max(TimingOf(setting.baud, setting.frame).FrameSilence(), plan_.silence_floor);
}

LineScan::Heard LineScan::Hear() const {
  if (heard_.empty()) return Heard::kNothing;
  const std::uint8_t function = request_[1];
  // Four bytes are the least that hold unit, function and CRC. An exception to function 03 comes
  // back as 83.
  const bool ours = heard_.size() >= 4 && heard_[0] == unit_ &&
                    (heard_[1] == function || heard_[1] == (function | kExceptionBit)) && CrcHolds(heard_);
  return ours ? Heard::kAnswer : Heard::kNoise;
}

// Lets a whole answer end the wait without the silence. An exception has 5 bytes, the probe's
// answer 7, and a slave id answer 5 plus its byte count, so 13 for a count of 8.
bool LineScan::AnswerComplete() const {
  if (heard_.size() < 5 || Hear() != Heard::kAnswer) return false;
  if (heard_[1] & kExceptionBit) return heard_.size() == 5;
  switch (heard_[1]) {
    case kReadHoldingRegisters: return heard_.size() == 7 && heard_[2] == 2;
    case kReportSlaveId: return heard_.size() == 5u + heard_[2];
    default: return false;  // the silence ends it
  }
}

void LineScan::Judge(TimePoint now) {
  awaiting_ = false;
  const Heard heard = Hear();
  // Copied, because Current() refers into settings_ or focus_, and both may change below while the
  // values are still needed.
  const Setting setting = Current();
  const bool answered = heard == Heard::kAnswer && !(heard_[1] & kExceptionBit);
  const std::span<const std::uint8_t> frame(heard_.data(), heard_.size() >= 2 ? heard_.size() - 2 : 0);
  send_at_ = std::max(now, last_byte_ + TimingOf(setting.baud, setting.frame).FrameSilence());
  switch (ask_) {
    case Ask::kProbe:
      if (heard == Heard::kAnswer) {
        // Something answers here: these are the line's settings.
        if (!settled_) {
          settled_ = true;
          // With one setting left, NextProbe ends the scan after the last unit, and focus_ can be
          // emptied while the device stays as it is.
          settings_ = {setting};
          // Found through another unit's noise: the units before it have
          // not been asked at these settings.
          if (!focus_.empty()) resume_unit_ = plan_.first_unit;
          focus_.clear();
        }
        find_ = ScanFind{setting.baud, setting.frame, unit_, {}};
        ask_ = Ask::kSlaveId;
        return;
      }
      // Silence and noise alike rule out this focus setting; the same unit is asked at the next
      // one.
      if (!focus_.empty()) {
        focus_.erase(focus_.begin());
        if (focus_.empty()) {
          LeaveFocus(now);
        } else {
          Apply(now);
        }
        return;
      }
      if (heard == Heard::kNoise && !settled_) {
        Focus(now);
        return;
      }
      NextProbe(now);
      return;
    case Ask::kSlaveId:
      // Slave id and run indicator, then what the device adds.
      if (answered && frame.size() > 5) find_->identification = Printable(frame.subspan(5));
      // Asked whatever the slave id request brought; objects found there replace the slave id
      // text.
      ask_ = Ask::kIdentification;
      return;
    case Ask::kIdentification:
      if (answered) {
        const std::string objects = IdentificationObjects(frame);
        if (!objects.empty()) find_->identification = objects;
      }
      finds_.push_back(*find_);
      io_.Found(*find_);
      find_.reset();
      ask_ = Ask::kProbe;
      NextProbe(now);
      return;
  }
}

// Counts and reports before moving on, so that progress names the unit just finished.
void LineScan::NextProbe(TimePoint now) {
  ++probes_done_;
  Report(now);
  if (resume_unit_ != 0) {
    // One below the first unit, because the loop increments before it asks: a range from 1 gives 0
    // here, then unit 1. The unit just found is skipped when its turn comes again.
    unit_ = static_cast<std::uint8_t>(resume_unit_ - 1);
    resume_unit_ = 0;
  }
  while (unit_ < plan_.last_unit) {
    ++unit_;
    if (!Found(unit_)) return;
  }
  if (settled_) {
    finished_ = true;
    return;
  }
  settings_.erase(settings_.begin());
  if (settings_.empty()) {
    finished_ = true;
    return;
  }
  unit_ = plan_.first_unit;
  Apply(now);
}

// Settings already swept are gone from settings_ and are not asked again. With all 32 left at 9600
// 8N1, focus_ gets the 3 other frames at 9600, then 28 settings at other speeds.
void LineScan::Focus(TimePoint now) {
  // The other frames of this speed first, then the other speeds untried.
  const Setting here = settings_.front();
  for (const Setting& setting : settings_) {
    if (setting.baud == here.baud && !(setting.frame == here.frame)) focus_.push_back(setting);
  }
  for (const Setting& setting : settings_) {
    if (setting.baud != here.baud) focus_.push_back(setting);
  }
  if (focus_.empty()) {
    NextProbe(now);
    return;
  }
  Apply(now);
}

// focus_ is empty by now, so Apply returns the device to the sweep's own setting.
void LineScan::LeaveFocus(TimePoint now) {
  Apply(now);
  NextProbe(now);
}

bool LineScan::Found(std::uint8_t unit) const {
  return std::any_of(finds_.begin(), finds_.end(), [unit](const ScanFind& find) { return find.unit == unit; });
}

// Counts one probe a unit, without focus or identification requests. At unit 10 of 1 to 247 with
// 32 settings left and none settled, that is 237 + 31 * 247 = 7894.
std::size_t LineScan::ProbesLeft() const {
  const std::size_t units = static_cast<std::size_t>(plan_.last_unit - plan_.first_unit) + 1;
  std::size_t left = plan_.last_unit - unit_;
  if (!settled_ && !settings_.empty()) left += (settings_.size() - 1) * units;
  return left;
}

void LineScan::Report(TimePoint now) {
  const Setting& setting = Current();
  const std::size_t left = ProbesLeft();
  const Clock::duration pace = (now - started_) / static_cast<long>(std::max<std::size_t>(probes_done_, 1));
  io_.Progress({setting.baud, setting.frame, unit_, probes_done_, left, pace * static_cast<long>(left)});
}

}  // namespace ostrel::modbus
