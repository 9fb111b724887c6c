#include "table_file.h"

#include "executable_dir.h"
#include "table_file_handle.h"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>

namespace ostrel {

std::filesystem::path TablePath() {
  return ExecutableDirectory() / std::filesystem::path(std::string(kTableFileName));
}

std::vector<std::string> SplitLines(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

namespace {

class TableFileErrors final : public std::error_category {
 public:
  const char* name() const noexcept override { return "table file"; }
  std::string message(int value) const override {
    switch (static_cast<TableFileError>(value)) {
      case TableFileError::kNotRegularFile: return "not a regular file";
      case TableFileError::kTooLarge:
        return "larger than " + std::to_string(kMaxTableBytes >> 20) + " MiB, the most a table may hold";
    }
    return "table file error " + std::to_string(value);
  }
};

}  // namespace

const std::error_category& TableFileCategory() {
  static const TableFileErrors category;
  return category;
}

std::string ReadWholeFile(const std::filesystem::path& file) {
  TableFileHandle handle(file);
  const auto too_large = [&file] {
    throw std::system_error(make_error_code(TableFileError::kTooLarge), "cannot read " + file.string());
  };
  if (handle.Size() > kMaxTableBytes) too_large();
  std::string content(static_cast<std::size_t>(handle.Size()), '\0');
  std::size_t have = 0;
  for (;;) {
    // A byte of room beyond the limit tells a file that grew past it.
    if (have == content.size()) content.resize(std::min<std::size_t>(kMaxTableBytes + 1, content.size() + 65536));
    if (have == content.size()) too_large();
    const std::size_t n = handle.Read(content.data() + have, content.size() - have);
    if (n == 0) break;
    have += n;
  }
  content.resize(have);
  return content;
}

namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

std::optional<std::int32_t> ParseIntegerText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;

  // Accumulate the magnitude in 64 bits; stop as soon as it cannot fit.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) return std::nullopt;
    magnitude = magnitude * base + d;
    if (magnitude > kLimit) return std::nullopt;
  }
  if (!negative && magnitude == kLimit) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
  return ParseIntegerText(text).value_or(fallback);
}

std::string GetField(std::string_view line, std::int32_t n) {
  auto drop_blanks = [](std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  std::string_view s = drop_blanks(line);
  while (n > 1) {
    const auto sep = s.find(';');
    if (sep == std::string_view::npos) break;
    s = drop_blanks(s.substr(sep + 1));
    --n;
  }
  if (n >= 2) return "0";
  return std::string(s.substr(0, s.find(';')));
}

}  // namespace ostrel
