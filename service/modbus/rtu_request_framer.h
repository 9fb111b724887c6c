// Cuts requests out of an RTU byte stream that arrives over TCP. A TCP
// stream has no silences between frames, so the length comes from the
// function code. A code whose length the request does not state (a user
// code, the echo of diagnostics 8/00, an encapsulated type other than
// 43/14) is taken only when it is all that one read from the client holds,
// CRC included: a CRC search through a stream would take random bytes for
// requests about once in 250 bytes. A request that cannot be framed is
// dropped and framing starts again at its next byte.
//
// A client whose bytes are mostly noise is closed: every byte discarded
// adds one to its noise score, every byte of a request framed takes one
// off, down to zero, and the client is closed once the score passes the
// garbage bound. Random bytes close a client within a little more than the
// bound; a sound client with a corrupt request now and then never comes
// near it.
#pragma once

#include "modbus/byte_window.h"
#include "modbus/clock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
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
    // The noise score past which the client is taken for one that sends
    // noise, not requests.
    std::size_t garbage_bound = 1024;
  };

  enum class Status {
    kFrame,     // Frame() holds the next request
    kNeedMore,  // no whole request yet; see Deadline()
    kGarbage,   // past the garbage bound: close the client
  };

  RtuRequestFramer() : RtuRequestFramer(Limits{}) {}
  explicit RtuRequestFramer(Limits limits) : limits_(limits) {}

  // One read's bytes.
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
  // Bytes run through a CRC so far: the framer's work, which stays within a
  // few frames' worth per byte received, whatever the bytes.
  std::uint64_t CrcBytes() const { return crc_bytes_; }

 private:
  // partial: a request whose length is stated, not all here yet.
  enum class Cut { kWhole, kPartial, kBad };
  // The cut of the bytes at the window's front, or at start when looking
  // ahead; a cut that ends within judged bytes was found bad before.
  Cut Measure(std::size_t start, std::size_t& length);
  // While resynchronising: where the first whole request held begins.
  std::size_t WholeRequestAhead();
  void Consume(std::size_t count);
  void Discard();

  Limits limits_;
  ByteWindow window_;
  std::span<const std::uint8_t> frame_;
  std::size_t pending_consume_ = 0;
  TimePoint last_byte_{};
  // Where each read held began, counted from the start of the stream, and
  // where the window's front is in it.
  std::deque<std::uint64_t> read_starts_;
  std::uint64_t front_ = 0;
  std::uint64_t appended_ = 0;
  // Candidates ahead that end before this point of the stream were judged.
  std::uint64_t judged_until_ = 0;
  std::size_t discard_run_ = 0;
  std::size_t noise_score_ = 0;
  std::uint64_t unframed_ = 0;
  std::uint64_t discarded_bytes_ = 0;
  std::uint64_t crc_bytes_ = 0;
};

}  // namespace ostrel::modbus
