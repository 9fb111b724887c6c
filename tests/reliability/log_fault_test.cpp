// The folder of the logs stops taking lines, by a directory in the place of
// each log file or by a full file system, while the service relays; then it
// takes them again.
#include "running_service.h"
#include "service_paths.h"

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <thread>

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

enum class Blockage { kDirectoriesInPlace, kFullFileSystem };

struct LogFaultCase {
  const char* name;
  Blockage blockage;
};
void PrintTo(const LogFaultCase& c, std::ostream* os) { *os << c.name; }

class LogFaultTest : public RunningService, public ::testing::WithParamInterface<LogFaultCase> {
 protected:
  void TearDown() override {
    ostrel_.reset();
    if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
  }

  // The service's folder becomes a file system of its own, with room for the
  // binary and a little more.
  bool MountSmallFileSystem() {
    const auto size = fs::file_size(OstrelBinary()) + (2 << 20);
    const std::string options = "size=" + std::to_string(size);
    mounted_ = ::mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted_;
  }

  // The logs start afresh, so that no room is left even in their last block.
  void Block() {
    for (const char* log : {"log_service.txt", "error_s.log"}) {
      fs::remove(dir_ / log);
      if (GetParam().blockage == Blockage::kDirectoriesInPlace) fs::create_directory(dir_ / log);
    }
    if (GetParam().blockage == Blockage::kDirectoriesInPlace) return;
    // Fills every free block.
    std::ofstream filler(dir_ / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
    filler.clear();
    for (const char c : std::string(4096, 'f')) {
      if (!filler.put(c) || !filler.flush()) break;
    }
  }

  void Unblock() {
    if (GetParam().blockage == Blockage::kDirectoriesInPlace) {
      for (const char* log : {"log_service.txt", "error_s.log"}) fs::remove(dir_ / log);
      return;
    }
    fs::remove(dir_ / "filler");
  }

  bool mounted_ = false;
};

const std::string kPortClosed = "\u0421\u041e\u041c-порта ";
const std::string kPortReopened = "\u0421\u041e\u041c-порт ";

// Every line whole: text that ends with CR LF, and no break inside a line.
bool OnlyWholeLines(const std::string& log) {
  if (log.empty()) return true;
  if (log.size() < 2 || log.compare(log.size() - 2, 2, "\r\n") != 0) return false;
  for (std::size_t start = 0; start < log.size();) {
    const auto end = log.find("\r\n", start);
    const std::string line = log.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos || line.find("  ") == 0) return false;
    start = end + 2;
  }
  return true;
}

TEST_P(LogFaultTest, RelayingGoesOnAndLoggingResumesWhenThereIsRoomAgain) {
  if (GetParam().blockage == Blockage::kFullFileSystem && !MountSmallFileSystem()) {
    GTEST_SKIP() << "cannot mount a file system here";
  }
  auto device = std::make_unique<PtyDevice>();
  const auto link = dir_ / "meter";
  fs::create_symlink(device->SlavePath(), link);
  const auto [serial_in, busy_in, busy_out] = FreePorts<3>();
  Start(P(serial_in) + ";0;1;" + link.string() + ";;\r\n" + P(busy_in) + ";0;2;" + P(busy_out) + ";;\r\n");
  auto busy_device = Connect(busy_in);
  auto busy_server = Connect(busy_out);
  auto busy = StreamBothWays(busy_device, busy_server, 61);
  ASSERT_TRUE(busy.forth->WaitForMore(64 * 1024, 10s));

  Block();
  // Events that want a log line each: a device lost, and a client reset.
  device.reset();
  auto resetter = Connect(busy_out);
  resetter.Reset();
  EXPECT_TRUE(busy.forth->WaitForMore(256 * 1024, 10s));
  EXPECT_TRUE(busy.back->WaitForMore(256 * 1024, 10s));

  Unblock();
  auto replacement = std::make_unique<PtyDevice>();
  fs::remove(link);
  fs::create_symlink(replacement->SlavePath(), link);
  EXPECT_TRUE(ostrel_->WaitForLogLine(kPortReopened + link.string() + " снова открыт", 1, 15s));
  // The line about the lost device had nowhere to go.
  EXPECT_EQ(ostrel_->CountLogLines(kPortClosed), 0);
  auto second_resetter = Connect(busy_out);
  second_resetter.Reset();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (ostrel_->ExceptionLog().find("ESocketError") == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(ostrel_->ExceptionLog().find("ESocketError"), std::string::npos);
  EXPECT_TRUE(OnlyWholeLines(ostrel_->ActivityLog())) << ostrel_->ActivityLog();
  EXPECT_TRUE(OnlyWholeLines(ostrel_->ExceptionLog())) << ostrel_->ExceptionLog();

  auto client = Connect(serial_in);
  client.Send("after");
  EXPECT_EQ(replacement->Receive(5), "after");
  for (const auto& r : {busy.forth->Finish(), busy.back->Finish()}) {
    EXPECT_TRUE(r.exact);
    EXPECT_EQ(r.received, r.sent);
  }
  EXPECT_EQ(ostrel_->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Blockages, LogFaultTest,
                         ::testing::Values(LogFaultCase{"DirectoriesInPlace", Blockage::kDirectoriesInPlace},
                                           LogFaultCase{"FullFileSystem", Blockage::kFullFileSystem}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::test
