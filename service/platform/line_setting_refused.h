// A serial device that opened but would not take a setting its entry names.
// The entry fails rather than run at other settings; the log line says which
// setting, and the system's reason or what the driver made of it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace ostrel::platform {

class LineSettingRefused : public std::runtime_error {
 public:
  enum class Setting {
    kRate,         // the driver refused the rate, or rounded it too far
    kFrame,        // data bits, parity or stop bits
    kFlowControl,
    kControlLine,  // the level of DTR or RTS
    kRs485,        // the driver's RS-485 mode
    kRs485Delays,  // delays around a send: the system has none, or others
  };

  // reason is the system's, or empty when the system did not refuse but did
  // something else; actual then says what the driver made of the setting.
  LineSettingRefused(Setting setting, std::error_code reason, std::string actual = {})
      : std::runtime_error("line setting refused"),
        setting_(setting),
        reason_(reason),
        actual_(std::move(actual)) {}

  Setting setting() const { return setting_; }
  const std::error_code& reason() const { return reason_; }
  const std::string& actual() const { return actual_; }

 private:
  Setting setting_;
  std::error_code reason_;
  std::string actual_;
};

// Drivers round a rate to what their clock divides to; within 2% a UART
// still reads every frame, beyond it the line garbles.
constexpr bool RateWithinTolerance(std::uint32_t requested, std::uint32_t actual) {
  const std::uint64_t difference = requested > actual ? requested - actual : actual - requested;
  return difference * 50 <= requested;
}

}  // namespace ostrel::platform
