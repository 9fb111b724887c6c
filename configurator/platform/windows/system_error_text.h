// The system's own words for a Windows error code, in UTF-8, so that they
// reach the operator in the language of their Windows.
#pragma once

#include <windows.h>

#include <string>
#include <system_error>

namespace ostrel::configurator {

std::string SystemErrorText(DWORD error);

// A std::system_error for the error, whose message is SystemErrorText.
std::system_error WindowsError(DWORD error, const std::string& what);

}  // namespace ostrel::configurator
