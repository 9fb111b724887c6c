#include "table_reference.h"

#include <array>

namespace ostrel::fuzz {

namespace {

std::string ReplaceAll(std::string_view text, std::string_view from, char to) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string_view DropLeadingBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

bool IsDigitOf(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

}  // namespace

std::vector<std::string> ReferenceSplitLines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const std::string unified = ReplaceAll(ReplaceAll(text, "\r\n", '\n'), "\r", '\n');
  std::vector<std::string> lines;
  std::string current;
  for (const char c : unified) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

std::string ReferenceGetField(std::string_view line, std::int32_t n) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ';') {
      pieces.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::int64_t wanted = n < 1 ? 1 : n;
  if (wanted > static_cast<std::int64_t>(pieces.size())) return "0";
  return std::string(DropLeadingBlanks(pieces[static_cast<std::size_t>(wanted - 1)]));
}

std::optional<std::int32_t> ReferenceIntegerText(std::string_view text) {
  std::string_view rest = DropLeadingBlanks(text);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  int base = 10;
  for (const std::string_view prefix : std::array<std::string_view, 5>{"0x", "0X", "$", "x", "X"}) {
    if (rest.starts_with(prefix)) {
      base = 16;
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  for (const char c : rest) {
    if (!IsDigitOf(c, base)) return std::nullopt;
  }
  while (rest.size() > 1 && rest.front() == '0') rest.remove_prefix(1);
  // 2^31 has 10 decimal and 8 hexadecimal digits: more can never fit.
  if (rest.size() > (base == 10 ? 10u : 8u)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : rest) {
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (negative) {
    if (value > 2147483648u) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
  }
  if (value > 2147483647u) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace ostrel::fuzz
