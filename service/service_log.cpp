#include "service_log.h"

#include "platform/native_text.h"
#include "socket_error.h"

#include <ctime>
#include <cxxabi.h>
#include <fstream>
#include <memory>
#include <typeinfo>

namespace ostrel {

std::string DateTimeText(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()) % 1000;
  const std::tm local = platform::LocalTime(seconds);
  std::string text = platform::ShortDateText(local);
  if (local.tm_hour != 0 || local.tm_min != 0 || local.tm_sec != 0 || millis.count() != 0) {
    text += ' ';
    text += platform::LongTimeText(local);
  }
  return text;
}

std::string ExceptionClassName(const std::exception& e) {
  if (const auto* named = dynamic_cast<const NamedException*>(&e)) return named->ClassName();
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

void ServiceLog::WriteLog(std::string_view message, std::string_view file_name) const {
  std::string line = DateTimeText(std::chrono::system_clock::now());
  line += ' ';
  line += message;
  AppendLine(file_name, line);
}

void ServiceLog::WriteException(const std::exception& e) const {
  std::string line = DateTimeText(std::chrono::system_clock::now());
  line += ": ";
  line += e.what();
  line += " . Class Name = ";
  line += ExceptionClassName(e);
  AppendLine(kExceptionLog, line);
}

void ServiceLog::AppendLine(std::string_view file_name, const std::string& line) const {
  try {
    std::ofstream out(directory_ / std::filesystem::path(std::string(file_name)),
                      std::ios::binary | std::ios::app);
    if (!out) return;
    out << platform::ToNativeNarrow(line) << "\r\n";
  } catch (...) {
    // A log line that cannot be written is dropped; the caller goes on.
  }
}

}  // namespace ostrel
