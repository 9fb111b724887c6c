// The serial-port component: one serial device, read as bytes arrive and
// written through an ordered queue, all on the thread of its io_context.
//
// A write never blocks the thread: it waits in the port's queue, and a write
// that the device does not take within 100 ms per byte plus one second is
// abandoned and reported. A queue past its high-water mark pauses the TCP
// client that filled it (see flow_control.h), since a serial line at 9600
// baud takes under a kilobyte a second. A device that vanishes after it was open (a USB
// adapter pulled out) is reported and reopened every few seconds until it
// is back.
#pragma once

#include <asio/io_context.hpp>
#include <asio/serial_port.hpp>
#include <asio/steady_timer.hpp>

#include "platform/flow_control.h"
#include "platform/log_text.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ostrel::platform {

class ComPort : public std::enable_shared_from_this<ComPort> {
 public:
  using RxCharHandler = std::function<void(ComPort& sender, std::int32_t count)>;
  // One line for the activity log.
  using ReportHandler = std::function<void(ComPort& sender, const LogText& message)>;

  static constexpr std::size_t kMaxQueuedBytes = 1 << 20;
  static constexpr std::size_t kHighWater = 16 * 1024;
  static constexpr std::chrono::seconds kReopenInterval{3};

  explicit ComPort(asio::io_context& io);
  ~ComPort();
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  std::int32_t Tag = 0;
  std::string Port;  // the name from the table
  RxCharHandler OnRxChar;
  ReportHandler OnReport;

  // Opens the device; throws std::system_error with the system's reason.
  void Open();
  bool Connected() const { return port_.is_open(); }

  // Up to count of the bytes that the current receive event announced.
  std::span<const std::byte> Read(std::int32_t count);

  // Queues bytes for the device, in order; never blocks, never throws.
  void Write(std::span<const std::byte> chunk);

  std::size_t QueuedBytes() const { return queue_.size() + in_flight_.size(); }

  // Stops everything and closes the device; the device is free on return.
  void Free();

 private:
  void StartReading();
  void StartWriting();
  void Lost(const std::error_code& ec);
  void ScheduleReopen();
  void Report(const LogText& message);

  asio::serial_port port_;
  asio::steady_timer write_deadline_;
  asio::steady_timer reopen_timer_;
  std::array<std::byte, 4096> read_buffer_{};
  std::span<const std::byte> received_;
  std::vector<std::byte> queue_;
  std::vector<std::byte> in_flight_;
  FlowWaiters waiters_;
  bool writing_ = false;
  bool write_timed_out_ = false;
  bool overflowing_ = false;
  bool freed_ = false;
};

}  // namespace ostrel::platform
