// The service's two plain-text logs beside the executable: the activity log
// and the exception log. Each line is opened, appended and closed on its own
// so that nothing is held open and an operator may move the files at any time.
// A line that cannot be written is lost; logging never stops the service.
//
// Nobody who can reach the service may fill the disk through its logs: a text
// that repeats is written a few times a second at most (see log_repeats.h),
// and a file that would grow past max_file_bytes is first renamed to
// "<name>.1", replacing the one before, and begun anew. A log beside the
// executable may be a link into another folder (the system service's log
// folder); the file is renamed in that folder. If the rename fails the file
// grows on. What is followed and what is refused: platform/log_file.h.
#pragma once

#include "log_repeats.h"
#include "log_text.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

inline constexpr std::string_view kActivityLog = "log_service.txt";
inline constexpr std::string_view kExceptionLog = "error_s.log";
inline constexpr std::uintmax_t kMaxLogFileBytes = 10 << 20;

// The locale's short date, a blank and its long time; at exactly midnight the
// blank and the time are left out.
std::string DateTimeText(std::chrono::system_clock::time_point when);

// The class name that the exception log shows for an exception.
std::string ExceptionClassName(const std::exception& e);

class ServiceLog {
 public:
  explicit ServiceLog(std::filesystem::path directory, std::uintmax_t max_file_bytes = kMaxLogFileBytes)
      : directory_(std::move(directory)), max_file_bytes_(max_file_bytes) {}
  // Writes the counts of a second that is not over yet: nothing is left
  // out untold when the service ends.
  ~ServiceLog();
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  // The folder the logs are in, where the audit log goes too.
  const std::filesystem::path& Directory() const { return directory_; }

  // Appends "<date-time> <message>" to the named file.
  void WriteLog(const LogText& message, std::string_view file_name = kActivityLog) const;

  // Appends "<date-time>: <message> . Class Name = <class>" to the exception log.
  void WriteException(const std::exception& e) const;

  // Writes the line about repeats left out in a second that is over, for
  // floods that ended with no line after them; the main loop calls it.
  void WriteLeftOut() const;

  // In the foreground (started by hand, not by a service manager) every line
  // of both logs goes to the terminal as well, as it goes to its file.
  void EchoToTerminal(bool echo) { echo_ = echo; }
  // Tells the terminal a line that no log file keeps; nothing unless echoing.
  void Tell(const LogText& message) const;

 private:
  // text is the line without its time stamp and what separates the two.
  void Write(std::string_view file_name, std::string_view separator, const std::string& text) const;
  void WriteLeftOutLocked(std::string_view file_name, const std::vector<LogRepeats::LeftOut>& left_out) const;
  // The time stamp, the separator in the narrow encoding, then the text as it stands.
  static std::string StampedLine(std::string_view separator, const std::string& native_text);
  void AppendLine(std::string_view file_name, const std::string& line) const;

  std::filesystem::path directory_;
  std::uintmax_t max_file_bytes_;
  bool echo_ = false;
  mutable std::mutex mutex_;  // the exception log is written from whichever thread failed
  mutable std::map<std::string, LogRepeats, std::less<>> repeats_;
};

}  // namespace ostrel
