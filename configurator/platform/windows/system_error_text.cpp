#include "system_error_text.h"

#include "utf16_text.h"

namespace ostrel::configurator {

namespace {

// The run time's own category may give the text in the ANSI code page, or
// none; this one asks the system in UTF-16.
class WindowsErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int error) const override { return SystemErrorText(static_cast<DWORD>(error)); }
};

const WindowsErrorCategory& Category() {
  static const WindowsErrorCategory category;
  return category;
}

}  // namespace

std::string SystemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) {
    text = Utf8FromUtf16({buffer, length});
    // The system ends its messages with a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  LocalFree(buffer);
  if (text.empty()) text = "error " + std::to_string(error);
  return text;
}

std::system_error WindowsError(DWORD error, const std::string& what) {
  return std::system_error(static_cast<int>(error), Category(), what);
}

}  // namespace ostrel::configurator
