#include "platform/terminal.h"

#include "platform/windows/standard_error.h"
#include "windows/wide_text.h"

#include <windows.h>

namespace ostrel::platform {

void WriteTerminalLine(std::string_view native_line) noexcept {
  try {
    WriteStandardError(Widen(native_line, CP_ACP, 0));
  } catch (...) {
    // A line for the terminal that cannot be made is lost, as a log line is.
  }
}

}  // namespace ostrel::platform
