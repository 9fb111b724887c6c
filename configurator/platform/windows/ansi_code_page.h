// The system's ANSI code page as the legacy code page of tables: the 8-bit
// text that older tables, and tables written by Windows programs, are in.
#pragma once

#include "legacy_code_page.h"

namespace ostrel::configurator {

class AnsiCodePage : public LegacyCodePage {
 public:
  std::string Name() const override;
  std::string ToUtf8(std::string_view bytes) const override;
  std::optional<std::string> FromUtf8(std::string_view text) const override;
};

}  // namespace ostrel::configurator
