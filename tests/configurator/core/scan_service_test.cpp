// The scan window's controller over the threaded stream channel against the
// real ostrel, searching a pseudo-terminal behind a wire that garbles what
// crosses it while the two ends' settings differ, with a libmodbus slave at
// its far end; the find then goes into the grid's row.
#include "control/control_stream.h"
#include "controller_fixture.h"
#include "modbus_bus.h"
#include "ostrel_process.h"
#include "scan_controller.h"
#include "test_ports.h"
#include "threaded_stream_channel.h"
#include "wake_loop.h"
#include "wire_simulator.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using configurator::ScanBlock;
using configurator::ScanController;
using configurator::ScanLimits;
using configurator::ScanOffer;
using configurator::ScanPhase;
using configurator::ScanScreen;
using configurator::ThreadedStreamChannel;

class ScanWindow : public configurator::ScanView {
 public:
  void ShowScan(const ScanScreen& s) override {
    screen = s;
    if (s.progress.starts_with("Проверено ")) progress_seen.push_back(s.progress);
  }
  void CloseScan() override { closed = true; }
  ScanScreen screen;
  std::vector<std::string> progress_seen;
  bool closed = false;
};

class ScanServiceTest : public ControllerTest {
 protected:
  void SetUp() override {
    // The service holds one device of its own, which it must never search.
    service_ = std::make_unique<OstrelProcess>(service_dir_,
                                               std::to_string(FreePort()) + ";0;1;" + held_.SlavePath() + ";;\r\n");
    service_->Start();
    ASSERT_TRUE(service_->WaitUntilRunning());
    ::setenv("RUNTIME_DIRECTORY", service_->RuntimeFolder().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("RUNTIME_DIRECTORY"); }

  // The window's search of row 1's device.
  void Search(const std::string& device, ScanLimits limits = {}) {
    auto channel = std::make_unique<ThreadedStreamChannel>(&platform::StreamService, loop_.Waker());
    channel_ = channel.get();
    scan_ = std::make_unique<ScanController>(controller_, std::move(channel), window_,
                                             ScanOffer{ScanBlock::kNone, 1, device, 0, 0}, std::move(limits));
    scan_->Start();
  }
  // The front end's loop: delivers what the channel's worker woke it for
  // until done says so or the time is up; returns done's last word.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop_.WaitForWake(100ms);
      channel_->Deliver();
    }
    return true;
  }
  bool Over() const { return !scan_->Model().Active(); }

  TempDir service_dir_;
  PtyDevice held_;
  std::unique_ptr<OstrelProcess> service_;
  WakeLoop loop_;
  ScanWindow window_;
  ThreadedStreamChannel* channel_ = nullptr;
  std::unique_ptr<ScanController> scan_;
};

// A pseudo-terminal keeps no parity bit, so the slave's frame is told by its
// stop bits: 8N2, which the search tries after three frames the wire garbles.
TEST_F(ScanServiceTest, FindsTheSlaveWithItsSettingsAndTheRowTakesThem) {
  WireSimulator wire(38400, 11, 1000us);
  ModbusSlave slave(wire.FarPath(), 17, 0ms, 38400, 'N', 30ms, 2);
  ASSERT_TRUE(slave.Connected());
  Open("4001;0;1;" + wire.NearPath() + ",9600,modbus-rtu,timeout=500;new meter;\r\n");
  Search(wire.NearPath(), {{19200, 38400}, {{15, 20}}});
  ASSERT_TRUE(RunUntil([this] { return Over(); })) << window_.screen.state;
  EXPECT_EQ(scan_->Model().Phase(), ScanPhase::kFinished) << window_.screen.state;
  ASSERT_EQ(window_.screen.found.size(), 1u) << window_.screen.state;
  EXPECT_EQ(window_.screen.found[0][0], "38400 бод");
  EXPECT_EQ(window_.screen.found[0][1], "8N2");
  EXPECT_EQ(window_.screen.found[0][2], "17");
  EXPECT_EQ(window_.screen.state,
            "Поиск окончен: найдено 1 устройство. Выберите устройство и нажмите «Применить к строке».");
  // Nothing is left, however many probes the first answer saved.
  EXPECT_NE(window_.screen.progress.find(" (100 %)"), std::string::npos) << window_.screen.progress;
  // It said how far it got on the way, with the time left.
  ASSERT_FALSE(window_.progress_seen.empty());
  EXPECT_NE(window_.progress_seen.front().find(", осталось около "), std::string::npos)
      << window_.progress_seen.front();

  scan_->FoundActivated(0);
  EXPECT_EQ(Cell(4, 1), wire.NearPath() + ",38400N82,modbus-rtu,timeout=500");
  EXPECT_TRUE(window_.closed);
  // Only reads went to the slave.
  EXPECT_EQ(slave.Register(0), 17000);
}

TEST_F(ScanServiceTest, ALineWithNoSlaveFindsNothing) {
  WireSimulator wire(9600, 10, 1000us);
  Open("4001;0;1;" + wire.NearPath() + ";new meter;\r\n");
  Search(wire.NearPath(), {{9600}, {{1, 3}}});
  ASSERT_TRUE(RunUntil([this] { return Over(); })) << window_.screen.state;
  EXPECT_EQ(window_.screen.state, "Поиск окончен: на " + wire.NearPath() + " никто не ответил.");
  EXPECT_TRUE(window_.screen.found.empty());
}

TEST_F(ScanServiceTest, AnEntrysDeviceIsRefusedInWords) {
  Open("4001;0;1;" + held_.SlavePath() + ";;\r\n");
  Search(held_.SlavePath());
  ASSERT_TRUE(RunUntil([this] { return Over(); })) << window_.screen.state;
  EXPECT_EQ(window_.screen.state,
            "Сервис не начал поиск: the device " + held_.SlavePath() + " is entry 1's; it is not scanned.");
  EXPECT_FALSE(window_.screen.stop_enabled);
}

// Stopped, the search ends in the service too: the device is free for the next.
TEST_F(ScanServiceTest, StopEndsTheSearchAndFreesTheDevice) {
  WireSimulator wire(9600, 10, 1000us);
  Open("4001;0;1;" + wire.NearPath() + ";new meter;\r\n");
  Search(wire.NearPath());
  ASSERT_TRUE(RunUntil([this] { return window_.screen.stop_enabled && !window_.progress_seen.empty() &&
                                       scan_->Model().Progress(); }))
      << window_.screen.state;
  scan_->StopPressed();
  EXPECT_EQ(scan_->Model().Phase(), ScanPhase::kStopped);
  EXPECT_EQ(window_.screen.state, "Поиск остановлен: никто не ответил.");
  EXPECT_FALSE(window_.screen.stop_enabled);

  // Until the service has seen the stream close, the device may still be the
  // first search's; then a second search gets under way.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool running = false;
  while (!running && std::chrono::steady_clock::now() < deadline) {
    Search(wire.NearPath(), {{9600}, {{1, 247}}});
    RunUntil([this] { return Over() || scan_->Model().Progress(); }, 5s);
    running = scan_->Model().Active() && scan_->Model().Progress();
  }
  EXPECT_TRUE(running) << window_.screen.state;
  scan_->Closing();
}

TEST_F(ScanServiceTest, WithoutTheServiceItSaysSo) {
  TempDir nowhere;
  ::setenv("RUNTIME_DIRECTORY", nowhere.Path().c_str(), 1);
  Open("4001;0;1;/dev/ttyUSB3;;\r\n");
  Search("/dev/ttyUSB3");
  ASSERT_TRUE(RunUntil([this] { return Over(); })) << window_.screen.state;
  EXPECT_EQ(window_.screen.state, "Сервис не запущен: устройства ищет работающий сервис.");
}

}  // namespace
}  // namespace ostrel::test
