// Pairs of clients on the two sides of one entry of a running service, and
// the streams between them.
#pragma once

#include "loopback.h"
#include "steady_stream.h"

#include <memory>

namespace ostrel::test {

SteadyStream::SendFn SendingTo(TcpClient& client);
SteadyStream::ReceiveFn ReceivingFrom(TcpClient& client);
SteadyStream::SendFn SendingTo(PtyDevice& device);
SteadyStream::ReceiveFn ReceivingFrom(PtyDevice& device);

// Pattern streams both ways between two ends, with different seeds.
struct TwoWayStream {
  std::unique_ptr<SteadyStream> forth;
  std::unique_ptr<SteadyStream> back;
};

template <typename A, typename B>
TwoWayStream StreamBothWays(A& a, B& b, std::uint32_t seed, SteadyStream::Pace pace = SteadyStream::Pace::kPaced) {
  return {std::make_unique<SteadyStream>(SendingTo(a), ReceivingFrom(b), seed, pace),
          std::make_unique<SteadyStream>(SendingTo(b), ReceivingFrom(a), seed + 1, pace)};
}

}  // namespace ostrel::test
