#include "log/audit_log.h"

#include "platform/log_file.h"

#include <string>
#include <system_error>

namespace ostrel::audit {

AuditLog::AuditLog(std::filesystem::path directory, AuditLimits limits)
    : directory_(std::move(directory)), limits_(limits) {
  // The current file and one before it at least: a full file is renamed,
  // never emptied in place.
  if (limits_.files < 2) limits_.files = 2;
}

AuditWrite AuditLog::Write(const AuditRecord& record) { return WriteLine(AuditLine(record)); }

AuditWrite AuditLog::WriteLine(std::string_view line) {
  const std::string bytes = std::string(line) + "\r\n";
  bool ok = false;
  try {
    platform::LogFile file(directory_, kAuditLog);
    if (file.IsOpen() && file.Size() > 0 && file.Size() + bytes.size() > limits_.file_bytes) {
      ShiftOlderFiles();
      file.StartAnew();
    }
    // A file that could not be renamed keeps its bound: the line is lost
    // rather than the file let grow.
    if (file.IsOpen() && (file.Size() == 0 || file.Size() + bytes.size() <= limits_.file_bytes)) {
      ok = file.Append(bytes);
    }
  } catch (...) {
    ok = false;
  }
  AuditWrite result;
  if (ok) {
    ++written_;
    result.written = true;
    result.lost_before = lost_since_written_;
    lost_since_written_ = 0;
    return result;
  }
  ++lost_total_;
  result.began_losing = lost_since_written_ == 0;
  ++lost_since_written_;
  return result;
}

void AuditLog::ShiftOlderFiles() const {
  // Where the log really is: beside the executable, or where a link there
  // leads (the file seam has already judged whether to follow it).
  std::filesystem::path file = directory_ / std::string(kAuditLog);
  std::error_code ec;
  if (std::filesystem::is_symlink(file, ec)) {
    const auto target = std::filesystem::read_symlink(file, ec);
    if (ec) return;
    file = target.is_absolute() ? target : directory_ / target;
  }
  const auto numbered = [&](unsigned k) {
    std::filesystem::path older = file;
    older += '.';
    older += std::to_string(k);
    return older;
  };
  for (unsigned k = limits_.files - 1; k > 1; --k) {
    std::filesystem::rename(numbered(k - 1), numbered(k), ec);  // a missing one is no fault
  }
}

}  // namespace ostrel::audit
