/*
 * Logs that the device did not open and then, only for a refused line setting, a second line
 * naming it; any other exception returns nullopt, which leaves the reason to the caller.
 */
#include "serial_open_failure.h"

#include "log/log_lines.h"
#include "platform/line_setting_refused.h"
#include "status_parts.h"

namespace ostrel {

std::optional<std::string> SerialOpenRefused(const ServiceLog& log, std::int32_t k, const std::string& target,
                                             const std::exception& e) {
  log.WriteLog(log_lines::ComOpenFailed(target));
  const auto* refusal = dynamic_cast<const platform::LineSettingRefused*>(&e);
  if (refusal == nullptr) return std::nullopt;
  log.WriteLog(log_lines::LineSettingNotTaken(k, target, *refusal));
  return Utf8(log_lines::LineSettingRefusal(*refusal));
}

}  // namespace ostrel
