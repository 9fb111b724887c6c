// Bytes from the line, cut and timed any way, for a request chosen by the
// first bytes (its address, the length of its PDU, the PDU): an answer taken
// starts with the request's address and function code, has a CRC that holds
// and an RTU frame's length, answers the request by the matching rules, and
// begins right after the bytes counted as noise and the stale frames
// dropped; a stale frame has a good CRC and does not answer the request;
// noise, stale frames, answer and leftover add up to every byte received.
#include "chunked_input.h"
#include "fuzz_check.h"
#include "modbus/adu.h"
#include "modbus/answer_match.h"
#include "modbus/crc16.h"
#include "modbus/response_framer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace ostrel::modbus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t address = data[0];
  const std::size_t pdu_length = 1 + data[1] % 16;
  if (size < 2 + pdu_length) return 0;
  const std::span<const std::uint8_t> pdu(data + 2, pdu_length);
  std::vector<std::uint8_t> request;
  AppendRtuFrame(request, address, pdu);
  ostrel::fuzz::ChunkedInput input(data + 2 + pdu_length, size - 2 - pdu_length);
  ResponseFramer framer(std::chrono::milliseconds(20));
  framer.Expect(request);
  std::vector<std::uint8_t> stream;
  std::size_t skipped = 0;  // noise and stale frames, in front of what is held
  TimePoint now{};
  ostrel::fuzz::Read read;
  ResponseFramer::Status status = ResponseFramer::Status::kWaiting;
  const auto check = [&] {
    const auto frame = framer.Frame();
    FUZZ_CHECK(skipped + frame.size() + framer.Leftover() == stream.size());
    if (status == ResponseFramer::Status::kWaiting) FUZZ_CHECK(frame.empty() && framer.Leftover() == 0);
    if (status != ResponseFramer::Status::kFrame && status != ResponseFramer::Status::kStale) return;
    FUZZ_CHECK(frame.size() >= 4 && frame.size() <= kMaxRtuFrame);
    FUZZ_CHECK(frame[0] == address && (frame[1] == pdu[0] || frame[1] == (pdu[0] | kExceptionBit)));
    FUZZ_CHECK(CrcHolds(frame));
    FUZZ_CHECK(std::equal(frame.begin(), frame.end(), stream.begin() + static_cast<std::ptrdiff_t>(skipped)));
    FUZZ_CHECK(AnswerMatches(pdu, frame.subspan(1, frame.size() - 3)) == (status == ResponseFramer::Status::kFrame));
  };
  // A stale frame is dropped and the answer awaited after it, as the line does.
  const auto poll = [&] {
    for (;;) {
      status = framer.Poll(now);
      check();
      if (status != ResponseFramer::Status::kStale) return;
      const std::size_t stale = framer.Frame().size();
      skipped += stale + framer.SkipStale();
    }
  };
  while (input.Next(read)) {
    now += read.gap;
    poll();
    const bool done = status == ResponseFramer::Status::kFrame || status == ResponseFramer::Status::kBadFrame;
    stream.insert(stream.end(), read.bytes.begin(), read.bytes.end());
    const std::size_t counted = framer.Append(read.bytes, now);
    if (done) {
      // After the answer, bytes are noise to the caller and not held.
      FUZZ_CHECK(counted == read.bytes.size());
      stream.resize(stream.size() - counted);
    } else {
      skipped += counted;
    }
    poll();
  }
  now += std::chrono::seconds(1);
  poll();
  // Silence ends every answer that has begun.
  FUZZ_CHECK(status != ResponseFramer::Status::kReceiving);
  return 0;
}
