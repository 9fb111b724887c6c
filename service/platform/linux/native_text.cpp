#include "platform/native_text.h"

namespace ostrel::platform {

std::string ToNativeNarrow(std::string_view utf8) { return std::string(utf8); }

std::string NativeNarrowToUtf8(std::string_view native) { return std::string(native); }

std::string ToUtf8(std::string_view text) { return std::string(text); }

std::string ErrorText(const std::error_code& ec) { return ec.message(); }

// A device another program holds: its lock (the serial device's flock gives
// EBUSY for it) or its exclusive mode.
bool HeldElsewhere(const std::error_code& ec) { return ec == std::errc::device_or_resource_busy; }

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

namespace {

std::string Format(const char* format, const std::tm& local) {
  char buffer[128];
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}

}  // namespace

std::string ShortDateText(const std::tm& local) { return Format("%x", local); }
std::string LongTimeText(const std::tm& local) { return Format("%X", local); }

}  // namespace ostrel::platform
