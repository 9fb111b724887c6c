// The service's two plain-text logs beside the executable: the activity log
// and the exception log. Each line is opened, appended and closed on its own
// so that nothing is held open and an operator may move the files at any time.
// A line that cannot be written is lost; logging never stops the service.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel {

inline constexpr std::string_view kActivityLog = "log_service.txt";
inline constexpr std::string_view kExceptionLog = "error_s.log";

// The locale's short date, a blank and its long time; at exactly midnight the
// blank and the time are left out.
std::string DateTimeText(std::chrono::system_clock::time_point when);

// The class name that the exception log shows for an exception.
std::string ExceptionClassName(const std::exception& e);

class ServiceLog {
 public:
  explicit ServiceLog(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // Appends "<date-time> <message>" to the named file; message is UTF-8 and is
  // written in the platform's native narrow encoding.
  void WriteLog(std::string_view message, std::string_view file_name = kActivityLog) const;

  // Appends "<date-time>: <message> . Class Name = <class>" to the exception log.
  void WriteException(const std::exception& e) const;

 private:
  void AppendLine(std::string_view file_name, const std::string& line) const;

  std::filesystem::path directory_;
};

}  // namespace ostrel
