// The serial-port component: one serial device, read as bytes arrive and
// written through an ordered queue, all on the thread of its io_context.
//
// A write never blocks the thread: it waits in the port's queue, and a write
// that the device does not take within its deadline (send_limits.h) is
// abandoned and reported. Every chunk is queued whole; a queue past its
// high-water mark pauses the TCP clients that fill it (see flow_control.h),
// since a serial line at 9600 baud takes under a kilobyte a second. What
// the port reads goes out with no pause at all: the line has no flow control
// to hold the device back. A device that vanishes after it was open (a USB
// adapter pulled out) is reported and reopened every few seconds until it
// is back. The port reports what happened; its owner words the log lines.
#pragma once

#include <asio/io_context.hpp>
#include <asio/serial_port.hpp>
#include <asio/steady_timer.hpp>

#include "io/chunk.h"
#include "io/chunk_target.h"
#include "io/flow_control.h"
#include "io/send_budget.h"
#include "line_settings.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ostrel::io {

// What a serial port tells its owner, each as it happens. The owner outlives
// the port's activity: nothing is told after Free.
class ComPortEvents {
 public:
  // A chunk read from the device, to be handed to its targets with delivery.
  virtual void Received(Chunk chunk, ChunkDelivery& delivery) = 0;
  // The device failed and was closed; eof when it vanished.
  virtual void Lost(const std::error_code& ec) = 0;
  // A lost device is open again.
  virtual void Reopened() = 0;
  // A write the device did not take in time was abandoned.
  virtual void WriteTimedOut(std::size_t dropped_bytes) = 0;
  // The device did not take new line settings; it is closed and retried at
  // them, like a lost one.
  virtual void SettingsRefused(const std::exception& e) = 0;

 protected:
  ~ComPortEvents() = default;
};

class ComPort final : public std::enable_shared_from_this<ComPort>, public FlowTarget, public ChunkTarget {
 public:
  static constexpr std::chrono::seconds kReopenInterval{3};

  // name is the port's name in the table, line the settings it runs at, at
  // every open and reopen; the device opens only in Open.
  ComPort(asio::io_context& io, std::string name, LineSettings line, ComPortEvents& events,
          SendBudget& budget = SendBudget::Service());
  ~ComPort();
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  // Opens the device; throws std::system_error with the system's reason, or
  // platform::LineSettingRefused.
  void Open();
  // Whether Open failed because the device is not there (yet): a USB
  // adapter plugged in later, a link to a device that comes and goes.
  static bool Missing(const std::exception& e);
  // Tries to open the device every few seconds from now, as a lost one,
  // and reports Reopened once it is open.
  void OpenWhenItAppears() { ScheduleReopen(); }
  bool Connected() const { return port_.is_open(); }
  // Whether this port has the named device open, by the system's word.
  bool HoldsDevice(const std::string& name) const;
  // The key of the device held now (platform::OpenSerialDeviceKey), or of
  // the name's path while none is.
  std::string DeviceKey() const;

  // Queues bytes for the device, in order, and says whether the queue is
  // past its high-water mark; never blocks, never throws.
  TargetState Write(Chunk chunk);
  void Deliver(Chunk chunk, ChunkDelivery& delivery) override { delivery.SerialReached(*this, Write(chunk)); }

  std::size_t QueuedBytes() const { return queue_.size() + in_flight_.size(); }

  // Runs at line from now on. What was queued before goes out at the old
  // settings first; what comes meanwhile waits, and what the device sent at
  // the old settings is discarded. A closed port takes them at its reopen.
  void ChangeSettings(const LineSettings& line);

  // Stops everything and closes the device; the device is free on return.
  void Free();

 private:
  void StartReading();
  void StartWriting();
  void Lost(const std::error_code& ec);
  void ScheduleReopen();
  void DiscardQueues();
  // Waits, within bounds, until the system has sent the old settings'
  // bytes, then applies the new ones.
  void SettleThenApply(std::chrono::steady_clock::time_point give_up);

  std::string name_;
  LineSettings line_;
  ComPortEvents& events_;
  SendBudget& budget_;
  asio::serial_port port_;
  asio::steady_timer write_deadline_;
  asio::steady_timer reopen_timer_;
  std::array<std::byte, 4096> read_buffer_{};
  std::vector<std::byte> queue_;
  std::vector<std::byte> in_flight_;
  asio::steady_timer settle_timer_;
  // Bytes at the head of the queue that go out before new settings apply.
  std::size_t before_change_ = 0;
  bool change_pending_ = false;
  bool settling_ = false;
  bool writing_ = false;
  bool write_timed_out_ = false;
  bool freed_ = false;
};

}  // namespace ostrel::io
