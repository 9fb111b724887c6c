#include "platform/com_port.h"

#include "platform/native_text.h"
#include "platform/serial_device.h"

#include <asio/write.hpp>

#include <system_error>

namespace ostrel::platform {

namespace {

std::chrono::milliseconds WriteTimeout(std::size_t bytes) {
  return std::chrono::milliseconds(100 * static_cast<std::int64_t>(bytes) + 1000);
}

}  // namespace

ComPort::ComPort(asio::io_context& io) : port_(io), write_deadline_(io), reopen_timer_(io) {}

ComPort::~ComPort() { Free(); }

void ComPort::Open() {
  OpenSerialDevice(port_, Port);
  StartReading();
}

std::span<const std::byte> ComPort::Read(std::int32_t count) {
  const std::size_t n = count <= 0 ? 0 : std::min(received_.size(), static_cast<std::size_t>(count));
  const auto chunk = received_.first(n);
  received_ = received_.subspan(n);
  return chunk;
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
    self->received_ = std::span<const std::byte>(self->read_buffer_.data(), n);
    struct ResumeReading {
      ComPort& port;
      ~ResumeReading() {
        port.received_ = {};
        if (!port.freed_ && port.port_.is_open()) port.StartReading();
      }
    } resume{*self};
    if (self->OnRxChar) self->OnRxChar(*self, static_cast<std::int32_t>(n));
  });
}

void ComPort::Write(std::span<const std::byte> chunk) {
  if (!Connected() || chunk.empty()) return;
  if (QueuedBytes() + chunk.size() > kMaxQueuedBytes) {
    if (!overflowing_) {
      Report(LogText("Очередь записи в СОМ-порт ") + Verbatim{Port} + " переполнена, данные отбрасываются");
    }
    overflowing_ = true;
    return;
  }
  queue_.insert(queue_.end(), chunk.begin(), chunk.end());
  if (QueuedBytes() > kHighWater) waiters_.HoldCurrentSource();
  if (!writing_) StartWriting();
}

void ComPort::StartWriting() {
  if (queue_.size() <= kHighWater) waiters_.ReleaseAll();
  if (queue_.empty()) {
    overflowing_ = false;
    return;
  }
  writing_ = true;
  write_timed_out_ = false;
  in_flight_.swap(queue_);
  write_deadline_.expires_after(WriteTimeout(in_flight_.size()));
  write_deadline_.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (ec || self->freed_ || !self->writing_) return;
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
                      self->in_flight_.clear();
                      if (ec && self->write_timed_out_) {
                        self->Report(LogText("Запись в СОМ-порт ") + Verbatim{self->Port} +
                                     " не завершилась вовремя, отброшено байт: " + std::to_string(lost));
                      } else if (ec && ec != asio::error::operation_aborted) {
                        return self->Lost(ec);
                      }
                      if (self->port_.is_open()) self->StartWriting();
                    });
}

void ComPort::Lost(const std::error_code& ec) {
  if (!port_.is_open()) return;
  const std::string reason = ec == asio::error::eof ? "устройство отключено" : ErrorText(ec);
  Report(LogText("Ошибка СОМ-порта ") + Verbatim{Port} + ", порт закрыт: " + reason);
  CloseSerialDevice(port_);
  queue_.clear();
  in_flight_.clear();
  writing_ = false;
  write_deadline_.cancel();
  waiters_.ReleaseAll();
  ScheduleReopen();
}

void ComPort::ScheduleReopen() {
  reopen_timer_.expires_after(kReopenInterval);
  reopen_timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (ec || self->freed_) return;
    try {
      OpenSerialDevice(self->port_, self->Port);
    } catch (const std::system_error&) {
      return self->ScheduleReopen();
    }
    self->Report(LogText("СОМ-порт ") + Verbatim{self->Port} + " снова открыт");
    self->StartReading();
  });
}

void ComPort::Report(const LogText& message) {
  if (OnReport) OnReport(*this, message);
}

void ComPort::Free() {
  freed_ = true;
  writing_ = false;
  write_deadline_.cancel();
  reopen_timer_.cancel();
  CloseSerialDevice(port_);
  queue_.clear();
  in_flight_.clear();
  waiters_.ReleaseAll();
}

}  // namespace ostrel::platform
