// Between the service's narrow texts and the wide text of the Windows API.
// The one place the service converts; every Windows file uses these.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::platform {

// The types are UINT and DWORD: this header stays free of <windows.h>, which
// must come after Asio's own Winsock headers wherever both are used.
// Empty when the text does not convert (with MB_ERR_INVALID_CHARS in flags).
std::wstring Widen(std::string_view text, unsigned int code_page, unsigned long flags);
std::string Narrow(std::wstring_view wide, unsigned int code_page);

// Texts inside the service are UTF-8; messages of the C run-time arrive in the
// ANSI code page instead and are read as such.
std::wstring WidenOwnText(std::string_view text);

// The system's message for an error code without its line break, or
// "error <code>" when the system has none.
std::wstring SystemMessage(unsigned long code);

}  // namespace ostrel::platform
