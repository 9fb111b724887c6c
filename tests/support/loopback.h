// Clients on 127.0.0.1 and pseudo-terminal devices for tests, every wait
// bounded.
#pragma once

#include "test_ports.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::test {

using namespace std::chrono_literals;

// Holds a port busy for as long as the object lives.
class PortBlocker {
 public:
  explicit PortBlocker(std::uint16_t port);
  ~PortBlocker();
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;

 private:
  int fd_ = -1;
};

bool PortAcceptsConnections(std::uint16_t port);
// The TCP ports that process pid listens on, IPv4 and IPv6.
std::set<std::uint16_t> ListeningPortsOf(int pid);
bool PortIsBindable(std::uint16_t port);

class TcpClient {
 public:
  // Connects to 127.0.0.1:port, retrying until timeout; throws on failure.
  explicit TcpClient(std::uint16_t port, std::chrono::milliseconds timeout = 5s);
  ~TcpClient();
  TcpClient(TcpClient&& other) noexcept;
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void Send(const std::string& bytes);
  // Exactly n bytes, or fewer if the timeout passes or the peer closes.
  std::string Receive(std::size_t n, std::chrono::milliseconds timeout = 5s);
  // Whatever arrives within the time.
  std::string ReceiveFor(std::chrono::milliseconds duration);
  // True once the peer has closed (EOF or reset) within the timeout; data
  // still arriving is read and dropped.
  bool WaitForClose(std::chrono::milliseconds timeout = 5s);
  // Closes with a reset instead of a FIN.
  void Reset();
  void ShutdownWrite();
  void SetReceiveBuffer(int bytes);
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A pseudo-terminal pair: the test plays the device on the master side and
// the service opens the slave by its path.
class PtyDevice {
 public:
  PtyDevice();
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  const std::string& SlavePath() const { return slave_path_; }
  // The device's own end, for tests that drive many devices from one loop.
  int MasterFd() const { return master_; }
  void Send(const std::string& bytes);
  std::string Receive(std::size_t n, std::chrono::milliseconds timeout = 5s);
  std::string ReceiveFor(std::chrono::milliseconds duration);
  // The device vanishes: the service's reads fail. Its number stays taken
  // while the test runs, so that no other device comes under its path.
  void Close();
  // For tests of a device that comes back under another's path, as USB
  // adapters do when enumerated anew: makes devices until two of them have
  // the paths these two vanishing ones had, and returns them, the one at
  // first's path first. Nothing else should name the paths meanwhile.
  // Empty when another test took one of the numbers first.
  static std::vector<std::unique_ptr<PtyDevice>> ReplaceUnderTheirPaths(std::unique_ptr<PtyDevice> first,
                                                                        std::unique_ptr<PtyDevice> second);

 private:
  int master_ = -1;
  std::string slave_path_;
};

// Every byte value, many times over, in a pattern that shows a lost,
// repeated or reordered byte.
std::string PatternBytes(std::size_t n, std::uint32_t seed = 1);

}  // namespace ostrel::test

namespace ostrel::test {

// Waits until the listener on port has no connection left to accept, so a
// client that connected before is known to the service.
void WaitUntilAccepted(std::uint16_t port, std::chrono::milliseconds timeout = 5s);

}  // namespace ostrel::test
