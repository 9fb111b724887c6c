// The fixture of the fault tests: the real service started with a table, and
// clients it has accepted.
#pragma once

#include "loopback.h"
#include "ostrel_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::test {

inline std::string P(int port) { return std::to_string(port); }

// Ports leased to this test, no two alike.
inline std::vector<std::uint16_t> DistinctFreePorts(std::size_t n) {
  std::vector<std::uint16_t> ports;
  while (ports.size() < n) ports.push_back(FreePort());
  return ports;
}

template <std::size_t N>
std::array<std::uint16_t, N> FreePorts() {
  const auto ports = DistinctFreePorts(N);
  std::array<std::uint16_t, N> fixed{};
  std::copy(ports.begin(), ports.end(), fixed.begin());
  return fixed;
}

class RunningService : public ::testing::Test {
 protected:
  void Start(const std::string& table, std::chrono::milliseconds timeout = 10s) {
    ostrel_ = std::make_unique<OstrelProcess>(dir_, table);
    ostrel_->Start();
    // Nothing in a test makes sense after this, so it ends the test.
    if (!ostrel_->WaitUntilRunning(timeout)) {
      throw std::runtime_error("the service did not start; its log:\n" + ostrel_->ActivityLog());
    }
  }

  TcpClient Connect(std::uint16_t port) {
    TcpClient client(port);
    WaitUntilAccepted(port);
    return client;
  }

  pid_t Pid() const { return ostrel_->Pid(); }

  TempDir dir_;
  std::unique_ptr<OstrelProcess> ostrel_;
};

}  // namespace ostrel::test
