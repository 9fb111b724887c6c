// Standard error of a Windows program that may have a console, a pipe, or
// nothing at all.
#pragma once

#include <string>

namespace ostrel::platform {

// Writes one line: wide to a console, in the ANSI code page to a pipe or a
// file; nothing when there is no standard error.
void WriteStandardError(const std::wstring& text);

}  // namespace ostrel::platform
