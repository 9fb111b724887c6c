#include "ansi_code_page.h"

#include "utf16_text.h"

#include <windows.h>

namespace ostrel::configurator {

std::string AnsiCodePage::Name() const { return "Windows-" + std::to_string(GetACP()); }

std::string AnsiCodePage::ToUtf8(std::string_view bytes) const {
  if (bytes.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
  return Utf8FromUtf16(text);
}

std::optional<std::string> AnsiCodePage::FromUtf8(std::string_view text) const {
  const std::wstring wide = Utf16FromUtf8(text);
  if (wide.empty()) return std::string();
  // No best fit: a character the code page lacks is refused, not written as
  // a look-alike (an "ö" as "o") that would change the table unnoticed.
  BOOL lost = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, &lost);
  if (lost || size <= 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), bytes.data(), size,
                      nullptr, &lost);
  if (lost) return std::nullopt;
  // A text that a round trip would change (a character the code page spells
  // differently) is refused as well.
  if (ToUtf8(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace ostrel::configurator
