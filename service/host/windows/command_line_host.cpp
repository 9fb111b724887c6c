/*
 * Supplies the Windows side of the command line: the usage wording, the report of a refused
 * command line and the newline mode of standard output.
 */
#include "host/command_line_host.h"

#include "windows/wide_text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <iostream>
#include <string>

namespace ostrel::platform {

const UsageTexts& HostUsageTexts() {
  static const UsageTexts texts{
      .run = "runs as the service Varnel under the service control manager,\n"
             "or, started by hand, in the console until Ctrl+C",
      .install = "register the service Varnel, started at boot",
      .uninstall = "stop and remove the service Varnel and its event-log source",
      .log_place = "",
      .system_log = "the event log (Application, source Varnel)",
  };
  return texts;
}

// Standard error is written first, so the operator still sees the text when no event source can be
// opened.
void LogRefusedCommandLine(const ServiceIdentity& identity, std::string_view utf8) {
  // The arguments in the line come in the ANSI code page; the conversion
  // reads whatever is no UTF-8 as such.
  const std::wstring text = WidenOwnText(utf8);
  std::cerr << Narrow(text, CP_ACP) << std::endl;
  const HANDLE source = RegisterEventSourceW(nullptr, WidenOwnText(identity.name).c_str());
  if (source == nullptr) return;
  const wchar_t* strings[] = {text.c_str()};
  ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

// Flushing first sends what is already buffered out under the old mode; from then on the C runtime
// no longer turns "\n" into "\r\n".
void KeepLineEndsOfStandardOutput() {
  std::cout.flush();
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace ostrel::platform
