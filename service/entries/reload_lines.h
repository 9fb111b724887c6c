// The log lines of a reload done: one for each endpoint opened or closed
// and one in sum, which says so when the table applied is empty.
#pragma once

#include "entries/reload_report.h"
#include "log/log_text.h"

namespace ostrel::log_lines {

LogText ReloadOpened(const ReloadedEndpoint& endpoint);
LogText ReloadClosed(const ReloadedEndpoint& endpoint);
LogText Reloaded(const ReloadReport& report);

}  // namespace ostrel::log_lines
