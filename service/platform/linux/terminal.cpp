#include "platform/terminal.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace ostrel::platform {

void WriteTerminalLine(std::string_view native_line) noexcept {
  try {
    std::string line(native_line);
    line += '\n';
    std::string_view left = line;
    while (!left.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
  } catch (...) {
    // A line for the terminal that cannot be made is lost, as a log line is.
  }
}

}  // namespace ostrel::platform
