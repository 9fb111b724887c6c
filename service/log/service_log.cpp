#include "service_log.h"

#include "log_lines.h"
#include "platform/native_text.h"
#include "platform/log_file.h"
#include "platform/terminal.h"
#include "socket_error.h"

#include <algorithm>
#include <ctime>
#include <cxxabi.h>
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

void ServiceLog::WriteLog(const LogText& message, std::string_view file_name) const {
  Write(file_name, " ", message.Native());
}

void ServiceLog::WriteException(const std::exception& e) const {
  Write(kExceptionLog, ": ", log_lines::Exception(e).Native());
}

ServiceLog::~ServiceLog() {
  try {
    const std::lock_guard lock(mutex_);
    for (auto& [file_name, repeats] : repeats_) WriteLeftOutLocked(file_name, repeats.EndSecond());
  } catch (...) {
    // As with any log line: lost.
  }
}

void ServiceLog::WriteLeftOut() const {
  try {
    const std::lock_guard lock(mutex_);
    const auto now = LogRepeats::Clock::now();
    for (auto& [file_name, repeats] : repeats_) WriteLeftOutLocked(file_name, repeats.TakeLeftOut(now));
  } catch (...) {
    // As with any log line: lost, and the caller goes on.
  }
}

void ServiceLog::Write(std::string_view file_name, std::string_view separator, const std::string& text) const {
  try {
    const std::lock_guard lock(mutex_);
    const auto now = LogRepeats::Clock::now();
    auto it = repeats_.find(file_name);
    if (it == repeats_.end()) it = repeats_.emplace(std::string(file_name), LogRepeats{}).first;
    WriteLeftOutLocked(file_name, it->second.TakeLeftOut(now));
    if (!it->second.Admit(text, now)) return;
    AppendLine(file_name, StampedLine(separator, text));
  } catch (...) {
    // A log line that cannot be made is dropped; the caller goes on.
  }
}

void ServiceLog::WriteLeftOutLocked(std::string_view file_name,
                                    const std::vector<LogRepeats::LeftOut>& left_outs) const {
  for (const auto& left_out : left_outs) {
    const LogText summary = log_lines::RepeatsLeftOut(left_out.count, left_out.text);
    AppendLine(file_name, StampedLine(" ", summary.Native()));
  }
}

std::string ServiceLog::StampedLine(std::string_view separator, const std::string& native_text) {
  std::string line = platform::ToNativeNarrow(DateTimeText(std::chrono::system_clock::now()));
  line += platform::ToNativeNarrow(separator);
  line += native_text;
  return line;
}

void ServiceLog::Tell(const LogText& message) const {
  if (!echo_) return;
  try {
    const std::lock_guard lock(mutex_);
    platform::WriteTerminalLine(StampedLine(" ", message.Native()));
  } catch (...) {
    // As with any log line: lost.
  }
}

void ServiceLog::AppendLine(std::string_view file_name, const std::string& line) const {
  // Before the file, which may be out of reach: the terminal still hears it.
  if (echo_) platform::WriteTerminalLine(line);
  try {
    platform::LogFile file(directory_, file_name);
    if (!file.IsOpen()) return;
    const std::uintmax_t size = file.Size();
    if (size > 0 && size + line.size() + 2 > max_file_bytes_) file.StartAnew();
    if (!file.IsOpen()) return;
    file.Append(line + "\r\n");
  } catch (...) {
    // A log line that cannot be written is dropped; the caller goes on.
  }
}

}  // namespace ostrel
