// A serial device that disappears while bytes flow to it and comes back.
#include "running_service.h"
#include "service_paths.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace ostrel::test {
namespace {

const std::string kPortClosed = "\u0421\u041e\u041c-порта ";
const std::string kPortReopened = "\u0421\u041e\u041c-порт ";

// Sends one pattern, cycled, in small chunks until stopped.
class Pump {
 public:
  Pump(TcpClient& client, std::uint32_t seed) : pattern_(PatternBytes(kSize, seed)) {
    thread_ = std::thread([this, &client] {
      for (std::size_t at = 0; !stop_; at = (at + kChunk) % kSize) {
        client.Send(pattern_.substr(at, kChunk));
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~Pump() {
    stop_ = true;
    thread_.join();
  }
  const std::string& Pattern() const { return pattern_; }

  static constexpr std::size_t kSize = 1 << 20;
  static constexpr std::size_t kChunk = 512;

 private:
  const std::string pattern_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whether bytes continue the cycled pattern without a gap from some chunk
// boundary on.
bool IsUnbrokenRun(const std::string& bytes, const std::string& pattern) {
  if (bytes.size() < 64) return false;
  const std::string ring = pattern + pattern;
  const auto start = ring.find(bytes.substr(0, 64));
  if (start == std::string::npos || start % Pump::kChunk != 0) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != pattern[(start + i) % pattern.size()]) return false;
  }
  return true;
}

class SerialFaultTest : public RunningService {};

TEST_F(SerialFaultTest, DeviceThatVanishesUnderTrafficIsReopenedAndTheRestRunsOn) {
  auto device = std::make_unique<PtyDevice>();
  const auto link = dir_ / "meter";
  std::filesystem::create_symlink(device->SlavePath(), link);
  const auto [serial_in, busy_in, busy_out] = FreePorts<3>();
  Start(P(serial_in) + ";0;1;" + link.string() + ";;\r\n" + P(busy_in) + ";0;2;" + P(busy_out) + ";;\r\n");
  auto client = Connect(serial_in);
  auto busy_device = Connect(busy_in);
  auto busy_server = Connect(busy_out);
  auto busy = StreamBothWays(busy_device, busy_server, 51);

  std::string before;
  {
    Pump pump(client, 52);
    before = device->ReceiveFor(500ms);
    const std::string answer = PatternBytes(4096, 53);
    device->Send(answer);
    EXPECT_TRUE(client.Receive(answer.size()) == answer);
    before += device->ReceiveFor(100ms);
    EXPECT_GT(before.size(), 0u);
    EXPECT_TRUE(before == pump.Pattern().substr(0, before.size())) << "the device missed bytes before it vanished";

    device.reset();
    ASSERT_TRUE(ostrel_->WaitForLogLine(kPortClosed + link.string() + ", порт закрыт"));
    std::this_thread::sleep_for(1s);

    auto replacement = std::make_unique<PtyDevice>();
    std::filesystem::remove(link);
    std::filesystem::create_symlink(replacement->SlavePath(), link);
    ASSERT_TRUE(ostrel_->WaitForLogLine(kPortReopened + link.string() + " снова открыт", 1, 15s));
    const std::string after = replacement->ReceiveFor(1s);
    EXPECT_TRUE(IsUnbrokenRun(after, pump.Pattern())) << after.size() << " bytes after the device came back";
    replacement->Send(answer);
    EXPECT_TRUE(client.Receive(answer.size()) == answer);
    EXPECT_EQ(ostrel_->CountLogLines("порт закрыт"), 1);
  }

  EXPECT_TRUE(busy.forth->WaitForMore(64 * 1024, 10s));
  for (const auto& r : {busy.forth->Finish(), busy.back->Finish()}) {
    EXPECT_TRUE(r.exact);
    EXPECT_EQ(r.received, r.sent);
  }
  EXPECT_FALSE(client.WaitForClose(0ms));
}

}  // namespace
}  // namespace ostrel::test
