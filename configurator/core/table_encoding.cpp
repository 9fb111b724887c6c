#include "table_encoding.h"

#include "utf8.h"

#include <algorithm>

namespace ostrel::configurator {

TableEncoding DetectTableEncoding(std::string_view bytes, TableEncoding plain_text) {
  if (std::none_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; })) return plain_text;
  return IsValidUtf8(bytes) ? TableEncoding::kUtf8 : TableEncoding::kLegacy;
}

std::string DecodeTableText(std::string_view bytes, TableEncoding encoding, const LegacyCodePage& code_page) {
  return encoding == TableEncoding::kUtf8 ? std::string(bytes) : code_page.ToUtf8(bytes);
}

std::optional<std::string> EncodeTableText(std::string_view text, TableEncoding encoding,
                                           const LegacyCodePage& code_page) {
  return encoding == TableEncoding::kUtf8 ? std::optional<std::string>(text) : code_page.FromUtf8(text);
}

}  // namespace ostrel::configurator
