// What one serial port has been through, for its status: whether it is lost
// and since when and why, how often it was lost and opened again, and its
// last error. Each event returns the line to log.
#pragma once

#include "status_snapshot.h"
#include "line_settings.h"
#include "log/log_text.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace ostrel {

class SerialHistory {
 public:
  // name is the port's name in the table.
  LogText Lost(std::string_view name, const std::error_code& ec);
  // New settings were refused: the port is closed and retried, as if lost.
  LogText SettingsRefused(std::string_view name, const std::exception& e);
  LogText Reopened(std::string_view name);
  // The device was not there to open: it is waited for as a lost one is.
  void Missing(const std::error_code& ec);
  LogText WriteTimedOut(std::string_view name, std::size_t dropped_bytes);

  // Why the port is closed now, while it is lost or was never there.
  std::optional<std::string> LostReason() const {
    return lost_since_ ? std::optional<std::string>(lost_reason_) : std::nullopt;
  }

  // The port's part of its entry's status; settings are what it runs at.
  void Fill(EntryStatus& status, const LineSettings& settings) const;

 private:
  LogText LostNow(LogText line, std::string reason);

  std::optional<WallTime> lost_since_;
  std::string lost_reason_;
  std::uint64_t losses_ = 0;
  std::uint64_t reopens_ = 0;
  std::optional<LastError> last_error_;
};

}  // namespace ostrel
