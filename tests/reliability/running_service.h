// The fixture of the fault tests: the real service started with a table, and
// clients it has accepted.
#pragma once

#include "loopback.h"
#include "ostrel_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ostrel::test {

inline std::string P(int port) { return std::to_string(port); }

class RunningService : public ::testing::Test {
 protected:
  void Start(const std::string& table, std::chrono::milliseconds timeout = 10s) {
    ostrel_ = std::make_unique<OstrelProcess>(dir_, table);
    ostrel_->Start();
    ASSERT_TRUE(ostrel_->WaitUntilRunning(timeout));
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
