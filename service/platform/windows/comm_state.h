// What a serial entry's line settings become on Windows: the fields of the
// device control block that they decide, in the values the serial API
// documents. A pure builder, so that it can be checked on any machine;
// serial_device.cpp copies the result into the port's DCB. The text is never
// handed to the system's own parser of mode strings, which reads a default
// of 7 data bits and cannot mix its two syntaxes.
#pragma once

#include "line_settings.h"

#include <cstdint>

namespace ostrel::platform {

namespace comm {
// Parity
inline constexpr std::uint8_t kNoParity = 0, kOddParity = 1, kEvenParity = 2, kMarkParity = 3, kSpaceParity = 4;
// StopBits
inline constexpr std::uint8_t kOneStopBit = 0, kOne5StopBits = 1, kTwoStopBits = 2;
// fDtrControl
inline constexpr std::uint8_t kDtrDisable = 0, kDtrEnable = 1;
// fRtsControl
inline constexpr std::uint8_t kRtsDisable = 0, kRtsEnable = 1, kRtsHandshake = 2, kRtsToggle = 3;
}  // namespace comm

struct CommState {
  std::uint32_t baud_rate = 0;
  std::uint8_t byte_size = 0;
  std::uint8_t parity = 0;
  std::uint8_t stop_bits = 0;
  bool check_parity = false;  // fParity
  bool cts_flow = false;      // fOutxCtsFlow
  bool out_x = false;         // fOutX
  bool in_x = false;          // fInX
  std::uint8_t dtr_control = 0;
  std::uint8_t rts_control = 0;

  bool operator==(const CommState&) const = default;
};

// Throws LineSettingRefused for what Windows cannot do: delays around an
// RS-485 send.
CommState CommStateFor(const LineSettings& line);

}  // namespace ostrel::platform
