// What the command line needs from the platform: the wording of the switches
// whose effect differs between systems, and the system log for a command line
// that was refused, so that a unit or a service registration that carries a
// wrong argument fails where the administrator looks.
#pragma once

#include "host/host.h"

#include <string_view>

namespace ostrel::platform {

struct UsageTexts {
  std::string_view run;         // what the program does without a switch
  std::string_view install;     // one line each
  std::string_view uninstall;
  std::string_view log_place;   // where the logs beside the program may really be, or empty
  std::string_view system_log;  // which system log gets starts and failures
};

const UsageTexts& HostUsageTexts();

// Writes one error line to the system log, echoed to the terminal as every
// event message is when no service manager runs the program.
void LogRefusedCommandLine(const ServiceIdentity& identity, std::string_view utf8);

// Standard output passes "\n" as it is, where the C runtime would make it
// "\r\n": a format whose lines end in "\n" alone is then printed intact.
void KeepLineEndsOfStandardOutput();

}  // namespace ostrel::platform
