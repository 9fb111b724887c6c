// The gateways' audit of writes: every request other than a read that a
// gateway entry forwards or refuses is one line of audit.log
// (log/audit_log.h), beside the other logs. That the log stopped taking
// lines, and how many it lost, goes to the activity log.
#pragma once

#include "log/audit_log.h"
#include "log/service_log.h"

namespace ostrel {

class GatewayAudit {
 public:
  explicit GatewayAudit(const ServiceLog& log) : log_(log), audit_(log.Directory()) {}

  void Write(const audit::AuditRecord& record);

 private:
  const ServiceLog& log_;
  audit::AuditLog audit_;
};

}  // namespace ostrel
