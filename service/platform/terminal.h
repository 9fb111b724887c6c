// The terminal of a service started by hand: its standard error, which a
// service manager would send nowhere or into its own log.
#pragma once

#include <string_view>

namespace ostrel::platform {

// Writes one line, given in the native narrow encoding of the log files, as
// the terminal shows it: UTF-8 on Linux; on a Windows console as wide text
// (its code page is the OEM one, not the logs' ANSI one), elsewhere in the
// ANSI code page. Nothing when there is no standard error; never throws.
void WriteTerminalLine(std::string_view native_line) noexcept;

}  // namespace ostrel::platform
