// UTF-8, the configurator's own text, to and from UTF-16, the text of the
// Windows API.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::configurator {

std::wstring Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::wstring_view text);

}  // namespace ostrel::configurator
