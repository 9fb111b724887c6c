// Whom a client of the control pipe may believe. Anyone may make a named
// pipe of a name that nobody holds (while the service is stopped, or before
// it starts): the program that serves the pipe must run as LocalSystem, as
// the account the service is configured with, or as the caller itself (a
// service started by hand in the caller's own console), or its answers are
// nobody's.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace ostrel::platform {

// Nothing when the server of the connected pipe may be believed; otherwise
// why not, in UTF-8.
std::optional<std::string> PipeServerProblem(HANDLE pipe);

}  // namespace ostrel::platform
