// Windows text: log files are written in the system's ANSI code page
// (Windows-1251 on a Russian system), and time stamps follow the user's
// regional settings as the Control Panel sets them, not the C run-time's.
#include "platform/native_text.h"
#include "windows/wide_text.h"

#include <asio/error.hpp>

#include <windows.h>

#include <string>

namespace ostrel::platform {

namespace {

SYSTEMTIME ToSystemTime(const std::tm& local) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(local.tm_year + 1900);
  st.wMonth = static_cast<WORD>(local.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(local.tm_wday);
  st.wDay = static_cast<WORD>(local.tm_mday);
  st.wHour = static_cast<WORD>(local.tm_hour);
  st.wMinute = static_cast<WORD>(local.tm_min);
  st.wSecond = static_cast<WORD>(local.tm_sec);
  return st;
}

}  // namespace

std::string ToNativeNarrow(std::string_view utf8) {
  // Text that is not UTF-8 already came from the system in its own code page
  // (messages of the C run-time, for one) and is passed through as it is.
  const std::wstring wide = Widen(utf8, CP_UTF8, MB_ERR_INVALID_CHARS);
  if (wide.empty()) return std::string(utf8);
  return Narrow(wide, CP_ACP);
}

std::string NativeNarrowToUtf8(std::string_view native) { return Narrow(Widen(native, CP_ACP, 0), CP_UTF8); }

std::string ToUtf8(std::string_view text) {
  // Text that is UTF-8 already (a table the configurator saved so) stays.
  if (text.empty() || !Widen(text, CP_UTF8, MB_ERR_INVALID_CHARS).empty()) return std::string(text);
  return NativeNarrowToUtf8(text);
}

namespace {

bool IsSystemCategory(const std::error_code& ec) {
  return ec.category() == std::system_category() || ec.category() == asio::error::get_system_category();
}

}  // namespace

std::string ErrorText(const std::error_code& ec) {
  // The C++ library and Asio give system messages in the ANSI code page;
  // ask for the wide text instead and keep it UTF-8 until the log converts
  // the line.
  if (!IsSystemCategory(ec)) return ToUtf8(ec.message());
  std::wstring text = SystemMessage(static_cast<DWORD>(ec.value()));
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  return Narrow(text, CP_UTF8);
}

bool HeldElsewhere(const std::error_code& ec) {
  return IsSystemCategory(ec) && (ec.value() == ERROR_SHARING_VIOLATION || ec.value() == ERROR_LOCK_VIOLATION);
}

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

// Both return UTF-8, like every text inside the service; the log converts
// whole lines.
std::string ShortDateText(const std::tm& local) {
  const SYSTEMTIME st = ToSystemTime(local);
  wchar_t buffer[128];
  const int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 128);
  if (n <= 1) return {};
  return Narrow(std::wstring_view(buffer, static_cast<std::size_t>(n - 1)), CP_UTF8);
}

std::string LongTimeText(const std::tm& local) {
  const SYSTEMTIME st = ToSystemTime(local);
  wchar_t buffer[128];
  const int n = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, 128);
  if (n <= 1) return {};
  return Narrow(std::wstring_view(buffer, static_cast<std::size_t>(n - 1)), CP_UTF8);
}

}  // namespace ostrel::platform
