#include "field_text.h"

#include "table_file.h"
#include "utf8.h"

namespace ostrel::configurator {

std::optional<char> RefusedCharacter(std::string_view text) {
  const auto at = text.find_first_of(std::string_view(";\r\n\0", 4));
  if (at == std::string_view::npos) return std::nullopt;
  return text[at];
}

namespace {

// Whether shorter is longer with some characters taken out.
bool OnlyRemoves(std::string_view longer_text, std::string_view shorter_text) {
  const std::u32string longer = Utf8Characters(longer_text);
  const std::u32string shorter = Utf8Characters(shorter_text);
  if (shorter.size() >= longer.size()) return false;
  std::size_t k = 0;
  for (const char32_t c : longer) {
    if (k < shorter.size() && shorter[k] == c) ++k;
  }
  return k == shorter.size();
}

}  // namespace

bool NumericEditAllowed(std::string_view before, std::string_view after) {
  return after.empty() || ostrel::ParseIntegerText(after).has_value() || OnlyRemoves(before, after);
}

}  // namespace ostrel::configurator
