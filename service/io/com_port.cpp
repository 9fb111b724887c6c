/*
 * Runs one serial port on an asio io_context: a read loop hands each chunk to the events object,
 * while outgoing bytes gather in a queue that is sent one batch at a time. Write, ChangeSettings,
 * the end of a batch and a finished settings change all lead to StartWriting, which chooses
 * between sending, settling and waiting. A device error goes to Lost, which closes the port and
 * retries on a timer until it opens again. Free ends all of this for good.
 */
#include "io/com_port.h"

#include "io/send_limits.h"
#include "platform/serial_device.h"

#include <asio/write.hpp>

#include <system_error>
#include <utility>

namespace ostrel::io {

namespace {

std::chrono::milliseconds WriteTimeout(std::size_t bytes) {
  return send_limits::kSerialWriteTimePerByte * static_cast<std::int64_t>(bytes) + send_limits::kSerialWriteTimeBase;
}

}  // namespace

ComPort::ComPort(asio::io_context& io, std::string name, LineSettings line, ComPortEvents& events,
                 SendBudget& budget)
    : name_(std::move(name)),
      line_(line),
      events_(events),
      budget_(budget),
      port_(io),
      write_deadline_(io),
      reopen_timer_(io),
      settle_timer_(io) {}

ComPort::~ComPort() { Free(); }

// The object must already be owned by a shared_ptr, since StartReading calls shared_from_this. A
// failed open leaves as an exception with no retry scheduled, unlike in ScheduleReopen.
void ComPort::Open() {
  platform::OpenSerialDevice(port_, name_, line_);
  StartReading();
}

bool ComPort::HoldsDevice(const std::string& name) const {
  return port_.is_open() && platform::SameSerialDevice(const_cast<asio::serial_port&>(port_), name_, name);
}

std::string ComPort::DeviceKey() const {
  if (!port_.is_open()) return platform::SerialPathKey(name_);
  return platform::OpenSerialDeviceKey(const_cast<asio::serial_port&>(port_), name_);
}

void ComPort::StartReading() {
  port_.async_read_some(asio::buffer(read_buffer_), [self = shared_from_this()](const std::error_code& ec,
                                                                                  std::size_t n) {
    if (self->freed_) return;
    if (ec == asio::error::operation_aborted) {
      // A timed-out write cancels every operation on the port; reading goes on.
      if (self->port_.is_open()) self->StartReading();
      return;
    }
    if (ec) return self->Lost(ec);
    // Reading goes on even when the handler throws.
    struct ResumeReading {
      ComPort& port;
      // Runs as the handler's scope ends, after Finish, so the next read cannot overwrite
      // read_buffer_ while the chunk is in use.
      ~ResumeReading() {
        if (!port.freed_ && port.port_.is_open()) port.StartReading();
      }
    } resume{*self};
    ChunkDelivery delivery(nullptr);
    self->events_.Received(Chunk(self->read_buffer_.data(), n), delivery);
    delivery.Finish();
  });
}

TargetState ComPort::Write(Chunk chunk) {
  if (!Connected() || chunk.empty()) return TargetState::kNotReached;
  queue_.insert(queue_.end(), chunk.begin(), chunk.end());
  budget_.Add(chunk.size());
  // The chunk has been queued whole even past the high-water mark; the result only reports it.
  const bool congested = QueuedBytes() > send_limits::kSerialHighWater;
  if (!writing_) StartWriting();
  return congested ? TargetState::kCongested : TargetState::kKeepingUp;
}

void ComPort::ChangeSettings(const LineSettings& line) {
  line_ = line;
  if (!port_.is_open()) return;
  // Marks where the old settings end. With 100 bytes queued at the change and 50 added later,
  // StartWriting sends the 100, applies the change, then sends the 50. A second change before that
  // keeps the mark and replaces only line_.
  if (!change_pending_) before_change_ = queue_.size();
  change_pending_ = true;
  if (!writing_) StartWriting();
}

void ComPort::StartWriting() {
  // While the driver drains, new bytes just queue up; SettleThenApply calls back here once the
  // change is made.
  if (settling_) return;
  if (change_pending_ && before_change_ == 0) {
    settling_ = true;
    const auto pending = platform::SerialOutputPending(port_);
    return SettleThenApply(std::chrono::steady_clock::now() + WriteTimeout(pending));
  }
  if (queue_.size() <= send_limits::kSerialHighWater) waiters_.ReleaseAll();
  if (queue_.empty()) return;
  writing_ = true;
  write_timed_out_ = false;
  if (change_pending_ && before_change_ < queue_.size()) {
    // Only the old settings' bytes; the rest waits for the new ones.
    in_flight_.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(before_change_));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(before_change_));
  } else {
    in_flight_.swap(queue_);
  }
  before_change_ = 0;
  write_deadline_.expires_after(WriteTimeout(in_flight_.size()));
  write_deadline_.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (ec || self->freed_ || !self->writing_) return;
    // Set before the cancel, so that the write's handler can tell a timeout from other aborts.
    self->write_timed_out_ = true;
    std::error_code cancel_ec;
    self->port_.cancel(cancel_ec);
  });
  asio::async_write(port_, asio::buffer(in_flight_),
                    [self = shared_from_this()](const std::error_code& ec, std::size_t written) {
                      if (self->freed_) return;
                      self->writing_ = false;
                      self->write_deadline_.cancel();
                      const std::size_t lost = self->in_flight_.size() - written;
                      self->budget_.Remove(self->in_flight_.size());
                      self->in_flight_.clear();
                      // A timed-out batch is dropped, not resent: the count of unwritten bytes is
                      // reported and the next batch starts.
                      if (ec && self->write_timed_out_) {
                        self->events_.WriteTimedOut(lost);
                      } else if (ec && ec != asio::error::operation_aborted) {
                        return self->Lost(ec);
                      }
                      if (self->port_.is_open()) self->StartWriting();
                    });
}

// Looks every 2 ms whether the driver has sent its output. At give_up the new settings are applied
// even if bytes remain, so a stalled line cannot block the change forever.
void ComPort::SettleThenApply(std::chrono::steady_clock::time_point give_up) {
  if (platform::SerialOutputPending(port_) > 0 && std::chrono::steady_clock::now() < give_up) {
    settle_timer_.expires_after(std::chrono::milliseconds(2));
    settle_timer_.async_wait([self = shared_from_this(), give_up](const std::error_code& ec) {
      if (ec || self->freed_ || !self->port_.is_open()) return;
      self->SettleThenApply(give_up);
    });
    return;
  }
  settling_ = false;
  change_pending_ = false;
  try {
    platform::ChangeSerialLine(port_, name_, line_);
  } catch (const std::exception& e) {
    // Never run at settings other than the entry's: closed, and retried at
    // them as a lost device is.
    events_.SettingsRefused(e);
    platform::CloseSerialDevice(port_);
    DiscardQueues();
    waiters_.ReleaseAll();
    return ScheduleReopen();
  }
  StartWriting();
}

bool ComPort::Missing(const std::exception& e) {
  const auto* failure = dynamic_cast<const std::system_error*>(&e);
  if (failure == nullptr) return false;
  return platform::DeviceIsMissing(failure->code());
}

void ComPort::Lost(const std::error_code& ec) {
  // A read and a write can both fail on the same loss; the first closes the port, and the second
  // stops here instead of reporting it again.
  if (!port_.is_open()) return;
  events_.Lost(ec);
  platform::CloseSerialDevice(port_);
  DiscardQueues();
  writing_ = false;
  write_deadline_.cancel();
  waiters_.ReleaseAll();
  ScheduleReopen();
}

void ComPort::ScheduleReopen() {
  reopen_timer_.expires_after(kReopenInterval);
  reopen_timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (ec || self->freed_) return;
    // A device back with a setting it does not take (another adapter on the
    // same name) stays closed like one that is still away: the entry never
    // runs at other settings than its own.
    try {
      platform::OpenSerialDevice(self->port_, self->name_, self->line_);
    } catch (const std::exception&) {
      return self->ScheduleReopen();
    }
    self->events_.Reopened();
    self->StartReading();
  });
}

void ComPort::Free() {
  // Comes first because cancelled handlers still run later, and this flag makes them return early.
  // Calling Free twice is harmless, as the destructor does after an explicit call.
  freed_ = true;
  writing_ = false;
  write_deadline_.cancel();
  reopen_timer_.cancel();
  settle_timer_.cancel();
  platform::CloseSerialDevice(port_);
  DiscardQueues();
  waiters_.ReleaseAll();
}

void ComPort::DiscardQueues() {
  // Has to precede the clears, while the queues still hold the bytes to be given back.
  budget_.Remove(QueuedBytes());
  queue_.clear();
  in_flight_.clear();
  // A closed port takes new settings at its reopen.
  before_change_ = 0;
  change_pending_ = false;
  settling_ = false;
  settle_timer_.cancel();
}

}  // namespace ostrel::io
