// An RTU request stream cut and timed any way: every request framed is a
// run of the stream, in order, right after the bytes framed or discarded
// before it, with a CRC that holds and a length an RTU frame can have; and
// every byte is framed, discarded or still held; a client is given up once
// its noise outweighs its requests by the bound, and not before; the
// framer's work per byte is bounded whatever the bytes.
#include "chunked_input.h"
#include "fuzz_check.h"
#include "modbus/adu.h"
#include "modbus/crc16.h"
#include "modbus/rtu_request_framer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace ostrel::modbus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostrel::fuzz::ChunkedInput input(data, size);
  RtuRequestFramer framer;
  std::vector<std::uint8_t> stream;
  std::size_t framed = 0;
  TimePoint now{};
  ostrel::fuzz::Read read;
  RtuRequestFramer::Status status = RtuRequestFramer::Status::kNeedMore;
  bool given_up = false;
  const auto drain = [&] {
    while ((status = framer.Next(now)) == RtuRequestFramer::Status::kFrame) {
      const auto frame = framer.Frame();
      FUZZ_CHECK(frame.size() >= 4 && frame.size() <= kMaxRtuFrame);
      FUZZ_CHECK(CrcHolds(frame));
      const std::size_t at = framed + framer.DiscardedBytes();
      FUZZ_CHECK(at + frame.size() <= stream.size());
      FUZZ_CHECK(std::equal(frame.begin(), frame.end(), stream.begin() + static_cast<std::ptrdiff_t>(at)));
      framed += frame.size();
    }
    if (status == RtuRequestFramer::Status::kGarbage) {
      FUZZ_CHECK(framer.DiscardedBytes() > 1024);
      given_up = true;
    }
    // Noise that the requests framed do not make up for closes the client,
    // whatever the bytes look like.
    if (!given_up) FUZZ_CHECK(framer.DiscardedBytes() <= framed + 1024);
    FUZZ_CHECK(framed + framer.DiscardedBytes() + framer.Buffered() == stream.size());
    FUZZ_CHECK(framer.Unframed() <= framer.DiscardedBytes());
    // The work stays within two frames' worth of CRC per byte received.
    FUZZ_CHECK(framer.CrcBytes() <= 2 * kMaxRtuFrame * stream.size());
  };
  while (input.Next(read)) {
    now += read.gap;
    drain();  // the deadline may pass before the read arrives
    stream.insert(stream.end(), read.bytes.begin(), read.bytes.end());
    framer.Append(read.bytes, now);
    drain();
  }
  now += std::chrono::seconds(1);
  drain();
  // Past every deadline nothing is held, unless the client was given up.
  FUZZ_CHECK(status == RtuRequestFramer::Status::kGarbage || framer.Buffered() == 0);
  return 0;
}
