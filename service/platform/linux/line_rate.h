// Any rate the driver takes, the classic list or not (250000 for some
// devices), through the kernel's termios2. Its header clashes with the C
// library's <termios.h>, so it is used in line_rate.cpp alone.
#pragma once

#include <cstdint>

namespace ostrel::platform {

// Asks for baud in both directions; throws std::system_error with the
// system's reason when the driver refuses it.
void SetLineRate(int fd, std::uint32_t baud);

// The output rate the driver actually runs at; throws std::system_error.
std::uint32_t ReadLineRate(int fd);

}  // namespace ostrel::platform
