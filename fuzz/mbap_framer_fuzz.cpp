// A Modbus TCP stream cut any way: every request framed is the next run of
// the stream, as the header encodes it again, with a PDU a request can have;
// a refused header is one the protocol forbids.
#include "chunked_input.h"
#include "fuzz_check.h"
#include "modbus/adu.h"
#include "modbus/mbap_framer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace ostrel::modbus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostrel::fuzz::ChunkedInput input(data, size);
  MbapFramer framer;
  std::vector<std::uint8_t> stream;
  std::size_t framed = 0;
  ostrel::fuzz::Read read;
  while (input.Next(read)) {
    stream.insert(stream.end(), read.bytes.begin(), read.bytes.end());
    framer.Append(read.bytes);
    for (;;) {
      const MbapFramer::Status status = framer.Next();
      if (status == MbapFramer::Status::kNeedMore) {
        FUZZ_CHECK(framed + framer.Buffered() == stream.size());
        break;
      }
      if (status != MbapFramer::Status::kFrame) {
        FUZZ_CHECK(stream.size() - framed >= kMbapHeader);
        const std::uint8_t* header = stream.data() + framed;
        const unsigned protocol = header[2] << 8 | header[3];
        const unsigned length = header[4] << 8 | header[5];
        FUZZ_CHECK(status == MbapFramer::Status::kBadProtocol ? protocol != 0
                                                                : protocol == 0 && (length < 2 || length > 254));
        return 0;  // the client is closed
      }
      FUZZ_CHECK(!framer.Pdu().empty() && framer.Pdu().size() <= kMaxPdu);
      std::vector<std::uint8_t> again;
      AppendTcpFrame(again, framer.Transaction(), framer.Unit(), framer.Pdu());
      FUZZ_CHECK(framed + again.size() <= stream.size());
      FUZZ_CHECK(std::equal(again.begin(), again.end(), stream.begin() + static_cast<std::ptrdiff_t>(framed)));
      framed += again.size();
    }
  }
  return 0;
}
