#include "service_paths.h"

namespace ostrel::test {

SteadyStream::SendFn SendingTo(TcpClient& client) {
  return [&client](const std::string& bytes) { client.Send(bytes); };
}

SteadyStream::ReceiveFn ReceivingFrom(TcpClient& client) {
  return [&client](std::size_t max, std::chrono::milliseconds timeout) { return client.Receive(max, timeout); };
}

SteadyStream::SendFn SendingTo(PtyDevice& device) {
  return [&device](const std::string& bytes) { device.Send(bytes); };
}

SteadyStream::ReceiveFn ReceivingFrom(PtyDevice& device) {
  return [&device](std::size_t max, std::chrono::milliseconds timeout) { return device.Receive(max, timeout); };
}

}  // namespace ostrel::test
