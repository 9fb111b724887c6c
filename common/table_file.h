// The connection table file "cnf_port.cfg": where it lives, how its text
// splits into lines, how numeric fields convert and how a field is read.
// Shared by the service and the configurator, which meet only in this file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

inline constexpr std::string_view kTableFileName = "cnf_port.cfg";

// The fields of a table line, by their 1-based number.
inline constexpr std::int32_t kFieldIncomingPort = 1;
inline constexpr std::int32_t kFieldComTimeout = 2;
inline constexpr std::int32_t kFieldKind = 3;
inline constexpr std::int32_t kFieldTarget = 4;
inline constexpr std::int32_t kFieldComment = 5;
inline constexpr std::int32_t kFieldCount = 5;

// The values of the kind field: relay to a serial port, or to a second TCP
// listener.
inline constexpr std::int32_t kKindSerial = 1;
inline constexpr std::int32_t kKindTcp = 2;

// The table file beside the running executable; never the working directory.
std::filesystem::path TablePath();

// Splits at CR LF, lone LF and lone CR. A final break makes no empty last
// line, and the text ends at the first NUL byte.
std::vector<std::string> SplitLines(std::string_view text);

// Reads the whole file. Throws std::system_error, naming the file and the
// system's reason, when the file exists but cannot be read.
std::string ReadWholeFile(const std::filesystem::path& file);

// The integer-text rule: leading blanks, an optional sign, then decimal
// digits, or hex digits after "$", "x", "X", "0x" or "0X", nothing after the
// digits, and a value that fits a signed 32-bit integer.
std::optional<std::int32_t> ParseIntegerText(std::string_view text);
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

// Field n (1-based; below 1 counts as 1) of one table line. Leading blanks of
// each field are dropped; a field beyond the last ";" but one reads as "0".
std::string GetField(std::string_view line, std::int32_t n);

}  // namespace ostrel
