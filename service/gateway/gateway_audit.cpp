/*
 * Passes each record to the audit log and writes to the activity log only when that write began
 * losing lines or reports earlier ones lost; if both hold, the beginning is told first.
 */
#include "gateway/gateway_audit.h"

#include "log/log_lines.h"

#include <string>

namespace ostrel {

void GatewayAudit::Write(const audit::AuditRecord& record) {
  const audit::AuditWrite written = audit_.Write(record);
  if (!written.began_losing && written.lost_before == 0) return;
  const std::u8string name = (log_.Directory() / audit::kAuditLog).u8string();
  const std::string path(reinterpret_cast<const char*>(name.data()), name.size());
  if (written.began_losing) log_.WriteLog(log_lines::AuditLosing(path));
  if (written.lost_before > 0) log_.WriteLog(log_lines::AuditLost(path, written.lost_before));
}

}  // namespace ostrel
