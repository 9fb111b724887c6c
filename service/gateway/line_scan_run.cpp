/*
 * Drives a LineScan from two sources, the port's bytes and one timer: each feeds the scan and then
 * calls Arm, which waits for the next deadline or finishes. The scan acts back through the ScanIo
 * methods. Finish is the one way to done, with an empty error for a whole search.
 */
#include "gateway/line_scan_run.h"

#include "modbus_bytes.h"

#include <asio/post.hpp>

#include <exception>
#include <system_error>

namespace ostrel::gateway {

// device_ is declared before port_, so it is filled by the time the port is made from it.
LineScanRun::LineScanRun(asio::io_context& io, std::string device, modbus::ScanPlan plan, Events events)
    : device_(std::move(device)),
      events_(std::move(events)),
      port_(std::make_shared<io::ComPort>(io, device_, LineSettings{}, static_cast<io::ComPortEvents&>(*this))),
      scan_(std::move(plan), *this),
      timer_(io) {}

LineScanRun::~LineScanRun() { Stop(); }

void LineScanRun::Start() {
  try {
    port_->Open();
  } catch (const std::exception& e) {
    // Told from the event loop, as every other outcome is.
    asio::post(timer_.get_executor(), [this, error = std::string(e.what())] { Finish(error); });
    return;
  }
  scan_.Start(modbus::Clock::now());
  Arm();
}

void LineScanRun::Stop() {
  // Set first, so that a timer handler already queued, which cancel cannot reach, returns without
  // touching the scan.
  over_ = true;
  timer_.cancel();
  port_->Free();
}

void LineScanRun::Arm() {
  if (over_) return;
  if (scan_.Finished()) {
    Finish({});
    return;
  }
  const auto next = scan_.NextDeadline();
  if (!next) return;
  // A new expiry cancels the wait before it, whose handler then gets an error and returns.
  timer_.expires_at(*next);
  timer_.async_wait([this](const std::error_code& ec) {
    if (ec || over_) return;
    scan_.Poll(modbus::Clock::now());
    Arm();
  });
}

void LineScanRun::Finish(const std::string& error) {
  if (over_) return;
  // Comes before the callback, so that the port is already given up when done runs.
  Stop();
  if (events_.done) events_.done(error);
}

void LineScanRun::Received(io::Chunk chunk, io::ChunkDelivery&) {
  if (over_) return;
  scan_.LineBytes(ModbusBytes(chunk), modbus::Clock::now());
  Arm();
}

void LineScanRun::Lost(const std::error_code& ec) { Finish(ec.message()); }

void LineScanRun::SettingsRefused(const std::exception& e) { Finish(e.what()); }

void LineScanRun::SetLine(const LineSettings& line) { port_->ChangeSettings(line); }

void LineScanRun::WriteLine(std::span<const std::uint8_t> frame) {
  port_->Write(ChunkOf(frame));
}

void LineScanRun::Progress(const modbus::ScanProgress& progress) {
  if (events_.progress) events_.progress(progress);
}

void LineScanRun::Found(const modbus::ScanFind& find) {
  if (events_.found) events_.found(find);
}

}  // namespace ostrel::gateway
