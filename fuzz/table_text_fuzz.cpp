// The table file's text: line splitting and the field reader against their
// reference models, on any bytes.
#include "fuzz_check.h"
#include "table_file.h"
#include "table_reference.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lines = ostrel::SplitLines(text);
  FUZZ_CHECK(lines == ostrel::fuzz::ReferenceSplitLines(text));

  std::string rewritten;
  for (const auto& line : lines) {
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    rewritten += line + "\r\n";
  }
  // What a writer saves with CR LF reads back as the same lines.
  FUZZ_CHECK(ostrel::SplitLines(rewritten) == lines);

  constexpr std::array<std::int32_t, 11> kFieldNumbers{
      std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 2, 3, 4, 5, 6, 40, std::numeric_limits<std::int32_t>::max()};
  for (const auto& line : lines) {
    for (const std::int32_t n : kFieldNumbers) {
      const std::string field = ostrel::GetField(line, n);
      FUZZ_CHECK(field == ostrel::fuzz::ReferenceGetField(line, n));
      FUZZ_CHECK(field.find(';') == std::string::npos);
    }
  }
  return 0;
}
