// The text encodings a table file is found in: UTF-8, or else the legacy code
// page (files written on Windows).
#pragma once

#include "legacy_code_page.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::configurator {

enum class TableEncoding { kUtf8, kLegacy };

// Plain ASCII reads the same in both, so it takes the encoding given for
// new tables; otherwise UTF-8 when the bytes are valid UTF-8, else legacy.
TableEncoding DetectTableEncoding(std::string_view bytes, TableEncoding plain_text = TableEncoding::kUtf8);

// The field's bytes as UTF-8 text.
std::string DecodeTableText(std::string_view bytes, TableEncoding encoding, const LegacyCodePage& code_page);

// Nothing when text holds a character the encoding cannot write.
std::optional<std::string> EncodeTableText(std::string_view text, TableEncoding encoding,
                                           const LegacyCodePage& code_page);

}  // namespace ostrel::configurator
