/*
 * Keeps one serial port's loss state and turns its events into log lines. lost_since_ is the
 * switch: a loss, refused settings or a missing device set it, a reopening clears it, and Fill
 * reports lost or open by it alone. The last error outlives a reopening, so the status still tells
 * it once the port is back.
 */
#include "serial_history.h"

#include "log/log_lines.h"
#include "platform/line_setting_refused.h"
#include "platform/native_text.h"
#include "status_parts.h"

#include <asio/error.hpp>

#include <chrono>
#include <utility>

namespace ostrel {

LogText SerialHistory::LostNow(LogText line, std::string reason) {
  ++losses_;
  lost_since_ = std::chrono::system_clock::now();
  lost_reason_ = std::move(reason);
  // Dereferences lost_since_, so it must follow the line that sets it; loss and error then carry
  // the same time.
  last_error_ = LastError{*lost_since_, Utf8(line)};
  return line;
}

LogText SerialHistory::Lost(std::string_view name, const std::error_code& ec) {
  return LostNow(log_lines::ComPortLost(name, ec), ec == asio::error::eof ? "eof" : platform::ErrorText(ec));
}

LogText SerialHistory::SettingsRefused(std::string_view name, const std::exception& e) {
  const auto* refusal = dynamic_cast<const platform::LineSettingRefused*>(&e);
  std::string reason = refusal != nullptr ? Utf8(log_lines::LineSettingRefusal(*refusal)) : ReasonOf(e);
  LogText line = log_lines::ComSettingsRefused(name, reason);
  return LostNow(std::move(line), std::move(reason));
}

// Leaves losses_ alone: Missing followed by Reopened gives 0 losses and 1 reopening.
void SerialHistory::Missing(const std::error_code& ec) {
  lost_since_ = std::chrono::system_clock::now();
  lost_reason_ = platform::ErrorText(ec);
  last_error_ = LastError{*lost_since_, lost_reason_};
}

LogText SerialHistory::Reopened(std::string_view name) {
  ++reopens_;
  // lost_reason_ keeps its old text, which is read only while lost_since_ is set.
  lost_since_.reset();
  return log_lines::ComPortReopened(name);
}

LogText SerialHistory::WriteTimedOut(std::string_view name, std::size_t dropped_bytes) {
  LogText line = log_lines::ComWriteTimedOut(name, dropped_bytes);
  last_error_ = ErrorNow(Utf8(line));
  return line;
}

void SerialHistory::Fill(EntryStatus& status, const LineSettings& settings) const {
  SerialStatus serial;
  if (lost_since_) {
    serial.state = SerialStatus::State::kLost;
    serial.lost_since = lost_since_;
    serial.reason = lost_reason_;
  } else {
    serial.state = SerialStatus::State::kOpen;
    serial.settings = PrintLineSettings(settings);
  }
  status.serial = std::move(serial);
  status.serial_losses = losses_;
  status.serial_reopens = reopens_;
  // status may already hold another error, and the later one must win.
  TakeLater(status.last_error, last_error_);
}

}  // namespace ostrel
