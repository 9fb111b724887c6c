// The grammar of a serial Target on any bytes: whatever it accepts prints
// back to a text that names the same port and the same settings, and the
// printed form is a fixed point.
#include "fuzz_check.h"
#include "line_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ostrel::SerialTargetParse parsed = ostrel::ParseSerialTarget(text);
  FUZZ_CHECK(parsed.target.port == ostrel::PortNameOf(text));
  if (!parsed.ok()) {
    FUZZ_CHECK(parsed.target.line == ostrel::LineSettings{});
    return 0;
  }
  const std::string printed = ostrel::PrintSerialTarget(parsed.target);
  const ostrel::SerialTargetParse again = ostrel::ParseSerialTarget(printed);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again.target == parsed.target);
  FUZZ_CHECK(ostrel::PrintSerialTarget(again.target) == printed);
  return 0;
}
