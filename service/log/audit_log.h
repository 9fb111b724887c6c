// The audit log beside the other logs: one line per write request a gateway
// forwarded or refused (audit_record.h). Like the other logs each line is
// opened, appended and closed on its own, through the same file seam
// (platform/log_file.h: the same links followed, the same rights).
//
// Bounded on disk, so that no master can fill it through its writes: a file
// that would grow past file_bytes is renamed to "audit.log.1", the one
// before to "audit.log.2", and so on; the oldest past files - 1 is replaced.
// By default 8 files of 4 MiB: at most 32 MiB, some 150,000 lines.
//
// Never waits and never queues: a line that cannot be written (a full disk,
// a folder without rights) is lost and counted. The owner is told when
// lines begin to be lost and, at the next line written, how many were.
#pragma once

#include "log/audit_record.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace ostrel::audit {

inline constexpr std::string_view kAuditLog = "audit.log";

struct AuditLimits {
  std::uintmax_t file_bytes = 4 << 20;
  unsigned files = 8;  // audit.log and audit.log.1 to audit.log.<files - 1>
};

struct AuditWrite {
  bool written = false;
  // This line is the first lost since lines were last written.
  bool began_losing = false;
  // This line was written after lines were lost: how many.
  std::uint64_t lost_before = 0;
};

class AuditLog {
 public:
  explicit AuditLog(std::filesystem::path directory, AuditLimits limits = {});

  AuditWrite Write(const AuditRecord& record);
  // Writes a line as it stands, without its break.
  AuditWrite WriteLine(std::string_view line);

  std::uint64_t LinesWritten() const { return written_; }
  std::uint64_t LinesLost() const { return lost_total_; }

 private:
  // Moves audit.log.<k> to audit.log.<k + 1>, oldest first, in the folder
  // the log is in; the file seam then renames audit.log to audit.log.1.
  void ShiftOlderFiles() const;

  std::filesystem::path directory_;
  AuditLimits limits_;
  std::uint64_t written_ = 0;
  std::uint64_t lost_total_ = 0;
  std::uint64_t lost_since_written_ = 0;
};

}  // namespace ostrel::audit
