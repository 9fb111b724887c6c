// Bytes from the line, cut and timed any way, for a request chosen by the
// first three bytes: an answer taken starts with the request's address and
// function code, has a CRC that holds and an RTU frame's length, and begins
// right after the bytes counted as noise; noise, answer and leftover add up
// to every byte received.
#include "chunked_input.h"
#include "fuzz_check.h"
#include "modbus/adu.h"
#include "modbus/crc16.h"
#include "modbus/response_framer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace ostrel::modbus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t address = data[0];
  const std::uint8_t function = data[1];
  const std::size_t request_length = data[2];
  ostrel::fuzz::ChunkedInput input(data + 3, size - 3);
  ResponseFramer framer(std::chrono::milliseconds(20));
  framer.Expect(address, function, request_length);
  std::vector<std::uint8_t> stream;
  std::size_t noise = 0;
  TimePoint now{};
  ostrel::fuzz::Read read;
  ResponseFramer::Status status = ResponseFramer::Status::waiting;
  const auto check = [&] {
    const auto frame = framer.Frame();
    FUZZ_CHECK(noise + frame.size() + framer.Leftover() == stream.size());
    if (status == ResponseFramer::Status::waiting) FUZZ_CHECK(frame.empty() && framer.Leftover() == 0);
    if (status != ResponseFramer::Status::frame) return;
    FUZZ_CHECK(frame.size() >= 4 && frame.size() <= kMaxRtuFrame);
    FUZZ_CHECK(frame[0] == address && (frame[1] == function || frame[1] == (function | kExceptionBit)));
    FUZZ_CHECK(CrcHolds(frame));
    FUZZ_CHECK(std::equal(frame.begin(), frame.end(), stream.begin() + static_cast<std::ptrdiff_t>(noise)));
  };
  while (input.Next(read)) {
    now += read.gap;
    status = framer.Poll(now);
    check();
    const bool done = status == ResponseFramer::Status::frame || status == ResponseFramer::Status::bad_frame;
    stream.insert(stream.end(), read.bytes.begin(), read.bytes.end());
    const std::size_t counted = framer.Append(read.bytes, now);
    if (done) {
      // After the answer, bytes are noise to the caller and not held.
      FUZZ_CHECK(counted == read.bytes.size());
      stream.resize(stream.size() - counted);
    } else {
      noise += counted;
    }
    status = framer.Poll(now);
    check();
  }
  now += std::chrono::seconds(1);
  status = framer.Poll(now);
  check();
  // Silence ends every answer that has begun.
  FUZZ_CHECK(status != ResponseFramer::Status::receiving);
  return 0;
}
