#include "russian_plural.h"

namespace ostrel::configurator {

std::string_view PluralForm(std::uint64_t count, const WordForms& forms) {
  const std::uint64_t tens = count % 100;
  if (tens >= 11 && tens <= 14) return forms.many;
  switch (count % 10) {
    case 1: return forms.one;
    case 2:
    case 3:
    case 4: return forms.few;
    default: return forms.many;
  }
}

std::string CountOf(std::uint64_t count, const WordForms& forms) {
  return std::to_string(count) + " " + std::string(PluralForm(count, forms));
}

}  // namespace ostrel::configurator
