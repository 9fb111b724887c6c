// Cuts the answer to the request in flight out of the bytes from the line.
// Only a frame that starts with the request's address and its function code
// (or the code with the exception bit) is a candidate; bytes before it are
// noise. The length comes from the function code; for codes that do not
// state it, the answer ends when the line falls silent. A whole frame with
// a good CRC that is not the answer to this request (answer_match.h) is
// stale: it is reported, and the answer is still awaited after it.
#pragma once

#include "modbus/byte_window.h"
#include "modbus/clock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel::modbus {

class ResponseFramer {
 public:
  enum class Status {
    kWaiting,    // no answer has begun
    kReceiving,  // an answer has begun; see Deadline()
    kFrame,      // Frame() is the answer, CRC checked
    kBadFrame,   // Frame() is an answer with a bad CRC, cut short by silence, or too long
    kStale,      // Frame() answers another request; SkipStale() and go on
  };

  // silence: the gap that ends an answer of unstated length, and breaks off
  // one whose length is stated.
  explicit ResponseFramer(Clock::duration silence) : silence_(silence) {}

  // Starts on the answer to a new request, given as its RTU frame; whatever
  // was held is dropped.
  void Expect(std::span<const std::uint8_t> request);
  // Takes bytes from the line; returns how many of them were noise.
  std::size_t Append(std::span<const std::uint8_t> bytes, TimePoint now);
  Status Poll(TimePoint now);
  std::span<const std::uint8_t> Frame() const { return frame_; }
  // Bytes held beyond the answer, after kFrame or kBadFrame, and all bytes
  // held before it; Reset() drops them.
  std::size_t Leftover() const { return window_.Size() - frame_.size(); }
  void Reset();
  // Drops the stale frame and goes on waiting for the answer; returns how
  // many of the bytes after it were noise.
  std::size_t SkipStale();
  // When the line's silence ends a begun answer.
  std::optional<TimePoint> Deadline() const;

 private:
  std::size_t SkipNoise();
  // The answer's length, once the bytes held state it; 0 while they do not
  // yet, and nullopt when only silence can end it.
  std::optional<std::size_t> StatedLength() const;
  // FC 43/14: the objects state their lengths one by one.
  std::optional<std::size_t> DeviceIdentificationLength() const;
  // A whole frame with a good CRC: the answer, or stale.
  Status Judged() const;

  Clock::duration silence_;
  ByteWindow window_;
  // The request's PDU, which the answer must match.
  std::vector<std::uint8_t> request_;
  std::uint8_t address_ = 0;
  std::uint8_t function_ = 0;
  std::size_t request_length_ = 0;
  TimePoint last_byte_{};
  std::span<const std::uint8_t> frame_;
  Status status_ = Status::kWaiting;
};

}  // namespace ostrel::modbus
