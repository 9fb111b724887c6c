#include "service_paths.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace ostrel::test {

SteadyStream::SendFn SendingTo(TcpClient& client) {
  return [&client](const std::string& bytes) { client.Send(bytes); };
}

SteadyStream::ReceiveFn ReceivingFrom(TcpClient& client) {
  return [&client](std::size_t max, std::chrono::milliseconds timeout) { return client.Receive(max, timeout); };
}

SteadyStream::SendFn SendingTo(PtyDevice& device) {
  // A pseudo-terminal whose other end nobody holds takes a few kilobytes and
  // then blocks for ever: writes fail instead once that end is gone.
  const int fd = device.MasterFd();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return [fd](const std::string& bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("device write failed");
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("device takes nothing");
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 10) > 0 && (p.revents & POLLHUP) != 0) throw std::runtime_error("device closed");
    }
  };
}

SteadyStream::ReceiveFn ReceivingFrom(PtyDevice& device) {
  return [&device](std::size_t max, std::chrono::milliseconds timeout) { return device.Receive(max, timeout); };
}

}  // namespace ostrel::test
