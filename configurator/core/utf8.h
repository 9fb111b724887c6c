// UTF-8 as the configurator's text: checking it strictly, and taking it apart
// into characters and back.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::configurator {

// Shortest forms only, no surrogates, nothing above U+10FFFF, no sequence cut
// short.
bool IsValidUtf8(std::string_view bytes);

// The characters of valid UTF-8; an invalid byte stands for itself as one
// character, so nothing is lost.
std::u32string Utf8Characters(std::string_view text);

void AppendUtf8(std::string& text, char32_t character);

}  // namespace ostrel::configurator
