// The integer-text rule against its reference model, on any bytes.
#include "fuzz_check.h"
#include "table_file.h"
#include "table_reference.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = ostrel::ParseIntegerText(text);
  FUZZ_CHECK(value == ostrel::fuzz::ReferenceIntegerText(text));
  FUZZ_CHECK(ostrel::StrToIntDef(text, -7) == value.value_or(-7));
  if (value) {
    // Every value that converts is written back in decimal as the same value.
    FUZZ_CHECK(ostrel::ParseIntegerText(std::to_string(*value)) == value);
  }
  return 0;
}
