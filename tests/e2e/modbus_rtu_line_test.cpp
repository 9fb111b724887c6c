// A Modbus RTU master and slave, both libmodbus, talking through ostrel on a
// 19200 8E1 line: the master's serial port is carried to the service's TCP
// port by socat, and the slave opens its end of a socat pseudo-terminal pair
// at 19200 8E1 as a meter would be set.
#include "loopback.h"
#include "ostrel_process.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ostrel::test {
namespace {

// A socat process, stopped when the object goes.
class Socat {
 public:
  Socat(const std::string& left, const std::string& right) {
    std::vector<std::string> args{"socat", left, right};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Socat() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Socat(const Socat&) = delete;
  Socat& operator=(const Socat&) = delete;
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

bool WaitForPath(const std::filesystem::path& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(10ms);
  return std::filesystem::exists(path);
}

constexpr int kUnit = 17;

// Answers requests for its holding registers until told to stop.
class Slave {
 public:
  explicit Slave(const std::string& device) : ctx_(modbus_new_rtu(device.c_str(), 19200, 'E', 8, 1)) {
    map_ = modbus_mapping_new(0, 0, 8, 0);
    for (int i = 0; i < 8; ++i) map_->tab_registers[i] = static_cast<std::uint16_t>(100 + i);
    modbus_set_slave(ctx_, kUnit);
    connected_ = modbus_connect(ctx_) == 0;
    // A bounded wait for each request, so that the loop sees the stop.
    modbus_set_indication_timeout(ctx_, 0, 200000);
    if (connected_) thread_ = std::thread([this] { Serve(); });
  }
  ~Slave() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    modbus_close(ctx_);
    modbus_free(ctx_);
    modbus_mapping_free(map_);
  }
  bool Connected() const { return connected_; }

 private:
  void Serve() {
    std::vector<std::uint8_t> request(MODBUS_RTU_MAX_ADU_LENGTH);
    while (!stop_) {
      const int length = modbus_receive(ctx_, request.data());
      if (length > 0) modbus_reply(ctx_, request.data(), length, map_);
    }
  }

  modbus_t* ctx_;
  modbus_mapping_t* map_;
  bool connected_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ModbusRtuLine, AMasterReadsAndWritesASlaveThroughA19200E81Entry) {
  TempDir dir;
  const auto service_side = dir / "line", slave_side = dir / "meter", master_side = dir / "master";
  Socat line("pty,raw,echo=0,link=" + service_side.string(), "pty,raw,echo=0,link=" + slave_side.string());
  ASSERT_TRUE(line.Started());
  ASSERT_TRUE(WaitForPath(service_side) && WaitForPath(slave_side));
  Slave slave(slave_side.string());
  ASSERT_TRUE(slave.Connected()) << modbus_strerror(errno);

  const auto port = FreePort();
  OstrelProcess ostrel(dir, std::to_string(port) + ";0;1;" + service_side.string() + ",19200E81;meters;\r\n");
  ostrel.Start();
  ASSERT_TRUE(ostrel.WaitUntilRunning());
  Socat client("pty,raw,echo=0,link=" + master_side.string(), "tcp:127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(client.Started());
  ASSERT_TRUE(WaitForPath(master_side));
  WaitUntilAccepted(port);

  modbus_t* master = modbus_new_rtu(master_side.c_str(), 19200, 'E', 8, 1);
  ASSERT_NE(master, nullptr);
  modbus_set_slave(master, kUnit);
  ASSERT_EQ(modbus_connect(master), 0) << modbus_strerror(errno);
  modbus_set_response_timeout(master, 2, 0);

  std::uint16_t registers[4] = {};
  EXPECT_EQ(modbus_read_registers(master, 2, 4, registers), 4) << modbus_strerror(errno);
  EXPECT_EQ(registers[0], 102);
  EXPECT_EQ(registers[3], 105);
  EXPECT_EQ(modbus_write_register(master, 5, 4242), 1) << modbus_strerror(errno);
  EXPECT_EQ(modbus_read_registers(master, 5, 1, registers), 1) << modbus_strerror(errno);
  EXPECT_EQ(registers[0], 4242);

  modbus_close(master);
  modbus_free(master);
  EXPECT_EQ(ostrel.CountLogLines("Произошла ошибка"), 0) << ostrel.ActivityLog();
}

}  // namespace
}  // namespace ostrel::test
