// Cuts requests out of an RTU byte stream that arrives over TCP. A TCP
// stream has no silences between frames, so the length comes from the
// function code; codes whose length the request does not state end at the
// shortest prefix whose CRC holds. A request that cannot be framed is
// dropped and framing starts again at its next byte.
#pragma once

#include "modbus/byte_window.h"
#include "modbus/clock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ostrel::modbus {

class RtuRequestFramer {
 public:
  struct Limits {
    // A partial request that gets no byte for this long is dropped. Long
    // enough for a request split over segments, short enough that a lost
    // byte costs the client one request, not its session.
    Clock::duration inter_byte_deadline = std::chrono::milliseconds(500);
    // Bytes discarded in a row, without a request between them, after which
    // the client is taken for one that will never send a request.
    std::size_t garbage_bound = 1024;
  };

  enum class Status {
    frame,      // Frame() holds the next request
    need_more,  // no whole request yet; see Deadline()
    garbage,    // past the garbage bound: close the client
  };

  RtuRequestFramer() : RtuRequestFramer(Limits{}) {}
  explicit RtuRequestFramer(Limits limits) : limits_(limits) {}

  void Append(std::span<const std::uint8_t> bytes, TimePoint now);
  // Starts the inter-byte deadline again, for a client whose reading was
  // paused: its next bytes waited in the socket, not on the client.
  void RestartDeadline(TimePoint now) { last_byte_ = now; }

  // Frames the next request; a frame stays valid until the next call.
  Status Next(TimePoint now);
  std::span<const std::uint8_t> Frame() const { return frame_; }

  // When Next() will drop the partial request held now.
  std::optional<TimePoint> Deadline() const;

  // Requests that could not be framed, each a run of discarded bytes.
  std::uint64_t Unframed() const { return unframed_; }
  std::uint64_t DiscardedBytes() const { return discarded_bytes_; }
  std::size_t Buffered() const { return window_.Size(); }

 private:
  // partial: a request whose length is stated, not all here yet;
  // searching: one whose CRC has not held yet, which no length bounds.
  enum class Cut { whole, partial, searching, bad };
  // by_crc: search for a CRC where no length is stated; without it such a
  // start is only reported as searching.
  static Cut Measure(std::span<const std::uint8_t> bytes, std::size_t& length, bool by_crc = true);
  // While resynchronising: where the first whole request held begins.
  std::size_t WholeRequestAhead() const;
  void Discard();

  Limits limits_;
  ByteWindow window_;
  std::span<const std::uint8_t> frame_;
  std::size_t pending_consume_ = 0;
  TimePoint last_byte_{};
  std::size_t discard_run_ = 0;
  std::uint64_t unframed_ = 0;
  std::uint64_t discarded_bytes_ = 0;
};

}  // namespace ostrel::modbus
