#include "host/command_line_host.h"

#include <cstdlib>
#include <string>
#include <syslog.h>

namespace ostrel::platform {

const UsageTexts& HostUsageTexts() {
  static const UsageTexts texts{
      .run = "runs the service in the foreground until SIGTERM or Ctrl+C",
      .install = "create the user ostrel, write the unit Varnel.service and enable it",
      .uninstall = "stop, disable and remove the unit Varnel.service",
      .log_place = ",\n       both links into /var/log/ostrel once installed",
      .system_log = "syslog (ident Varnel)",
  };
  return texts;
}

void LogRefusedCommandLine(const ServiceIdentity& identity, std::string_view utf8) {
  // Under systemd stderr already goes to the journal; elsewhere the line is
  // shown on the terminal as well, as the service's own events are.
  const int echo = std::getenv("JOURNAL_STREAM") == nullptr ? LOG_PERROR : 0;
  const std::string ident(identity.name);
  openlog(ident.c_str(), LOG_PID | echo, LOG_DAEMON);
  syslog(LOG_ERR, "%.*s", static_cast<int>(utf8.size()), utf8.data());
  closelog();
}

// Lines end in "\n" here anyway.
void KeepLineEndsOfStandardOutput() {}

}  // namespace ostrel::platform
