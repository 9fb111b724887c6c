// A search of one serial device for its Modbus slaves (modbus/line_scan.h)
// run on the service's io_context: the device opened for the search alone,
// the settings it tries and the probes written through its port, and one
// timer. What it finds and how far it got go to the owner as they happen;
// the device is free again once it is done, has failed, or is stopped.
#pragma once

#include "io/com_port.h"
#include "modbus/line_scan.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <string>

namespace ostrel::gateway {

class LineScanRun final : private io::ComPortEvents, private modbus::ScanIo {
 public:
  struct Events {
    std::function<void(const modbus::ScanProgress&)> progress;
    std::function<void(const modbus::ScanFind&)> found;
    // The search is over: whole, or cut short by the device's failure,
    // which error then says (the system's words); never told after Stop.
    std::function<void(const std::string& error)> done;
  };

  LineScanRun(asio::io_context& io, std::string device, modbus::ScanPlan plan, Events events);
  ~LineScanRun() override;
  LineScanRun(const LineScanRun&) = delete;
  LineScanRun& operator=(const LineScanRun&) = delete;

  // Opens the device and starts; a device that does not open ends the
  // search at once (done, with the reason).
  void Start();
  // Ends the search and frees the device; nothing is told after it.
  void Stop();

 private:
  // ComPortEvents
  void Received(io::Chunk chunk, io::ChunkDelivery& delivery) override;
  void Lost(const std::error_code& ec) override;
  void Reopened() override {}
  void WriteTimedOut(std::size_t) override {}
  void SettingsRefused(const std::exception& e) override;
  // ScanIo
  void SetLine(const LineSettings& line) override;
  void WriteLine(std::span<const std::uint8_t> frame) override;
  void Progress(const modbus::ScanProgress& progress) override;
  void Found(const modbus::ScanFind& find) override;

  void Arm();
  void Finish(const std::string& error);

  std::string device_;
  Events events_;
  std::shared_ptr<io::ComPort> port_;
  modbus::LineScan scan_;
  asio::steady_timer timer_;
  bool over_ = false;
};

}  // namespace ostrel::gateway
