#include "service_log.h"

#include "log_lines.h"
#include "platform/native_text.h"
#include "platform/spare_descriptor.h"
#include "socket_error.h"

#include <algorithm>
#include <ctime>
#include <cxxabi.h>
#include <fstream>
#include <memory>
#include <optional>
#include <typeinfo>

namespace ostrel {

namespace {

// The file at path, or the one its link points to: renaming the link itself
// would need the executable's folder to be writable.
std::filesystem::path LinkedFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
  const auto target = std::filesystem::read_symlink(path, ec);
  if (ec) return path;
  return target.is_absolute() ? target : path.parent_path() / target;
}

}  // namespace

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

void ServiceLog::AppendLine(std::string_view file_name, const std::string& line) const {
  try {
    const auto path = directory_ / std::filesystem::path(std::string(file_name));
    // Declared first so that it outlives the file: the spare descriptor is
    // taken back only once the file has given its own up.
    std::optional<platform::SpareDescriptorLoan> loan;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) {
      // Perhaps every descriptor is in use; the spare one is kept for this.
      loan.emplace();
      out.open(path, std::ios::binary | std::ios::app);
    }
    if (!out) return;
    out.seekp(0, std::ios::end);
    const auto size = static_cast<std::uintmax_t>(std::max<std::streamoff>(out.tellp(), 0));
    if (size > 0 && size + line.size() + 2 > max_file_bytes_) {
      out.close();
      const auto file = LinkedFile(path);
      std::error_code ec;
      std::filesystem::rename(file, file.string() + ".1", ec);
      out.open(path, std::ios::binary | std::ios::app);
      if (!out) return;
    }
    out << line << "\r\n";
  } catch (...) {
    // A log line that cannot be written is dropped; the caller goes on.
  }
}

}  // namespace ostrel
