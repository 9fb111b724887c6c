// Russian words that agree with a count: 1 порт, 2 порта, 5 портов, 11
// портов, 21 порт.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::configurator {

struct WordForms {
  std::string_view one;   // 1, 21, 101
  std::string_view few;   // 2-4, 22-24
  std::string_view many;  // 0, 5-20, 25-30, 111-114
};

std::string_view PluralForm(std::uint64_t count, const WordForms& forms);
// "5 портов".
std::string CountOf(std::uint64_t count, const WordForms& forms);

}  // namespace ostrel::configurator
