// The connection table file "cnf_port.cfg": where it lives, how its text
// splits into lines, how numeric fields convert and how a field is read.
// Shared by the service and the configurator, so that both read a table alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// The most a table file may hold. A table of 100,000 entries of 160 bytes
// each fits; the service keeps a table a few times over in memory while it
// applies one, and a file the size of a disk must not cost the machine its
// memory.
inline constexpr std::uintmax_t kMaxTableBytes = 16 << 20;

// Why a file that exists is not read as a table, beside the system's own
// reasons.
enum class TableFileError { kNotRegularFile = 1, kTooLarge };
const std::error_category& TableFileCategory();
inline std::error_code make_error_code(TableFileError e) { return {static_cast<int>(e), TableFileCategory()}; }

// Reads the whole file, which must be a regular file of at most
// kMaxTableBytes: nothing else is opened (a device may act on being opened),
// and nothing waits for a writer (a FIFO in the table's place). Throws
// std::system_error, naming the file and the reason, when the file exists
// but cannot be read.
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
