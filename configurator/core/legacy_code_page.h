// The 8-bit code page of tables that are not UTF-8: Windows-1251 here, the
// system's ANSI code page on Windows. The core is handed one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::configurator {

class LegacyCodePage {
 public:
  virtual ~LegacyCodePage() = default;
  // As the operator knows it, for messages: "Windows-1251".
  virtual std::string Name() const = 0;
  // Every byte string has a text, and encoding that text gives the same bytes.
  virtual std::string ToUtf8(std::string_view bytes) const = 0;
  // Nothing when the text holds a character the code page cannot write.
  virtual std::optional<std::string> FromUtf8(std::string_view text) const = 0;
};

}  // namespace ostrel::configurator
