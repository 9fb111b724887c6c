#include "line_settings.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>

namespace ostrel {

namespace {

using Kind = LineSettingsError::Kind;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, no sign, fitting 32 bits.
std::optional<std::uint32_t> ReadUnsigned(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<bool> ReadOnOff(std::string_view text) {
  if (SameLetters(text, "on")) return true;
  if (SameLetters(text, "off")) return false;
  return std::nullopt;
}

// Every option the grammar knows, in the order they are printed. An option
// is added here and nowhere else: its name, whether it takes "=value", how
// its value sets the settings, how it prints back when it is on.
enum class ValueUse { kNone, kRequired, kOptional };

struct OptionRule {
  std::string_view name;
  ValueUse value;
  // False when the option does not take this value; value is empty when the
  // part held no "=".
  bool (*read)(std::optional<std::string_view> value, LineSettings& line);
  void (*print)(const LineSettings& line, std::string& out);
};

constexpr std::array kOptions{
    OptionRule{"rtscts", ValueUse::kNone,
               [](std::optional<std::string_view>, LineSettings& line) { return line.rtscts = true; },
               [](const LineSettings& line, std::string& out) {
                 if (line.rtscts) out += ",rtscts";
               }},
    OptionRule{"xonxoff", ValueUse::kNone,
               [](std::optional<std::string_view>, LineSettings& line) { return line.xonxoff = true; },
               [](const LineSettings& line, std::string& out) {
                 if (line.xonxoff) out += ",xonxoff";
               }},
    OptionRule{"dtr", ValueUse::kRequired,
               [](std::optional<std::string_view> value, LineSettings& line) {
                 const auto on = ReadOnOff(*value);
                 if (on) line.dtr = *on;
                 return on.has_value();
               },
               [](const LineSettings& line, std::string& out) {
                 if (line.dtr) out += ",dtr=on";
               }},
    OptionRule{"rts", ValueUse::kRequired,
               [](std::optional<std::string_view> value, LineSettings& line) {
                 const auto on = ReadOnOff(*value);
                 if (on) line.rts = *on;
                 return on.has_value();
               },
               [](const LineSettings& line, std::string& out) {
                 if (line.rts) out += ",rts=on";
               }},
    // rs485 or rs485=<before>:<after>, in milliseconds.
    OptionRule{"rs485", ValueUse::kOptional,
               [](std::optional<std::string_view> value, LineSettings& line) {
                 line.rs485 = true;
                 if (!value) return true;
                 const std::size_t colon = value->find(':');
                 if (colon == std::string_view::npos) return false;
                 const auto before = ReadUnsigned(value->substr(0, colon));
                 const auto after = ReadUnsigned(value->substr(colon + 1));
                 if (!before || !after) return false;
                 line.rs485_before_ms = *before;
                 line.rs485_after_ms = *after;
                 return true;
               },
               [](const LineSettings& line, std::string& out) {
                 if (!line.rs485) return;
                 out += ",rs485";
                 if (line.rs485_before_ms != 0 || line.rs485_after_ms != 0) {
                   out += '=';
                   out += std::to_string(line.rs485_before_ms);
                   out += ':';
                   out += std::to_string(line.rs485_after_ms);
                 }
               }},
    OptionRule{"modbus-rtu", ValueUse::kNone,
               [](std::optional<std::string_view>, LineSettings& line) {
                 line.modbus = ModbusMode::kRtu;
                 return true;
               },
               [](const LineSettings& line, std::string& out) {
                 if (line.modbus == ModbusMode::kRtu) out += ",modbus-rtu";
               }},
    OptionRule{"modbus-tcp", ValueUse::kNone,
               [](std::optional<std::string_view>, LineSettings& line) {
                 line.modbus = ModbusMode::kTcp;
                 return true;
               },
               [](const LineSettings& line, std::string& out) {
                 if (line.modbus == ModbusMode::kTcp) out += ",modbus-tcp";
               }},
    // timeout=<ms>: 0 would fail every request before its answer could come.
    OptionRule{"timeout", ValueUse::kRequired,
               [](std::optional<std::string_view> value, LineSettings& line) {
                 const auto ms = ReadUnsigned(*value);
                 if (!ms || *ms == 0) return false;
                 line.modbus_timeout_ms = *ms;
                 return true;
               },
               [](const LineSettings& line, std::string& out) {
                 if (line.modbus_timeout_ms != LineSettings{}.modbus_timeout_ms) {
                   out += ",timeout=" + std::to_string(line.modbus_timeout_ms);
                 }
               }},
    OptionRule{"broadcast", ValueUse::kNone,
               [](std::optional<std::string_view>, LineSettings& line) { return line.modbus_broadcast = true; },
               [](const LineSettings& line, std::string& out) {
                 if (line.modbus_broadcast) out += ",broadcast";
               }},
    // silence=<ms>
    OptionRule{"silence", ValueUse::kRequired,
               [](std::optional<std::string_view> value, LineSettings& line) {
                 const auto ms = ReadUnsigned(*value);
                 if (ms) line.modbus_silence_ms = *ms;
                 return ms.has_value();
               },
               [](const LineSettings& line, std::string& out) {
                 if (line.modbus_silence_ms != LineSettings{}.modbus_silence_ms) {
                   out += ",silence=" + std::to_string(line.modbus_silence_ms);
                 }
               }},
    // guard=<ms>: quiet kept after every answer, for slaves that repeat themselves.
    OptionRule{"guard", ValueUse::kRequired,
               [](std::optional<std::string_view> value, LineSettings& line) {
                 const auto ms = ReadUnsigned(*value);
                 if (ms) line.modbus_guard_ms = *ms;
                 return ms.has_value();
               },
               [](const LineSettings& line, std::string& out) {
                 if (line.modbus_guard_ms != LineSettings{}.modbus_guard_ms) {
                   out += ",guard=" + std::to_string(line.modbus_guard_ms);
                 }
               }},
    // retries=<n>: at most 5, so that a master's own timeout can cover them.
    OptionRule{"retries", ValueUse::kRequired,
               [](std::optional<std::string_view> value, LineSettings& line) {
                 const auto n = ReadUnsigned(*value);
                 if (!n || *n > 5) return false;
                 line.modbus_retries = *n;
                 return true;
               },
               [](const LineSettings& line, std::string& out) {
                 if (line.modbus_retries != 0) out += ",retries=" + std::to_string(line.modbus_retries);
               }},
    // quarantine=<n>: timeouts in a row, 1 to 100.
    OptionRule{"quarantine", ValueUse::kRequired,
               [](std::optional<std::string_view> value, LineSettings& line) {
                 const auto n = ReadUnsigned(*value);
                 if (!n || *n == 0 || *n > 100) return false;
                 line.modbus_quarantine = *n;
                 return true;
               },
               [](const LineSettings& line, std::string& out) {
                 if (line.modbus_quarantine != 0) out += ",quarantine=" + std::to_string(line.modbus_quarantine);
               }},
    OptionRule{"readonly", ValueUse::kNone,
               [](std::optional<std::string_view>, LineSettings& line) { return line.modbus_readonly = true; },
               [](const LineSettings& line, std::string& out) {
                 if (line.modbus_readonly) out += ",readonly";
               }},
    // writers=<address or network>[+...]
    OptionRule{"writers", ValueUse::kRequired,
               [](std::optional<std::string_view> value, LineSettings& line) {
                 auto list = ParseAddressList(*value);
                 if (!list) return false;
                 line.modbus_writers = std::move(*list);
                 return true;
               },
               [](const LineSettings& line, std::string& out) {
                 if (!line.modbus_writers.empty()) out += ",writers=" + PrintAddressList(line.modbus_writers);
               }},
    // units=A-B[:C]
    OptionRule{"units", ValueUse::kRequired,
               [](std::optional<std::string_view> value, LineSettings& line) {
                 line.modbus_units = ParseUnitRange(*value);
                 return line.modbus_units.has_value();
               },
               [](const LineSettings& line, std::string& out) {
                 if (line.modbus_units) out += ",units=" + PrintUnitRange(*line.modbus_units);
               }},
};

// Options of the Modbus gateway, which mean nothing to the byte relay.
constexpr std::array<std::string_view, 9> kModbusOnly{"timeout", "broadcast", "silence",  "guard", "retries",
                                                      "quarantine", "readonly", "writers", "units"};

// Options that each take the same wire: whoever drives RTS cannot share it.
struct ConflictRule {
  std::string_view first;
  std::string_view second;
};
constexpr std::array kConflicts{
    ConflictRule{"rtscts", "rs485"},
    ConflictRule{"rtscts", "rts"},
    ConflictRule{"rs485", "rts"},
    // A line's clients speak one protocol or the other, never both.
    ConflictRule{"modbus-rtu", "modbus-tcp"},
    // The bytes 17 and 19 are data in a Modbus frame: a line that took them
    // for XON and XOFF would swallow them and stall mid-answer.
    ConflictRule{"xonxoff", "modbus-rtu"},
    ConflictRule{"xonxoff", "modbus-tcp"},
    // Nobody may write, or only these: one or the other.
    ConflictRule{"readonly", "writers"},
};

constexpr std::size_t OptionIndex(std::string_view name) {
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    if (kOptions[i].name == name) return i;
  }
  return kOptions.size();
}

std::optional<Parity> ReadParity(char c) {
  switch (Lower(c)) {
    case 'n': return Parity::kNone;
    case 'e': return Parity::kEven;
    case 'o': return Parity::kOdd;
    case 'm': return Parity::kMark;
    case 's': return Parity::kSpace;
    default: return std::nullopt;
  }
}

// <baud>[<parity>[<data bits>[<stop bits>]]]
std::optional<Kind> ReadLine(std::string_view part, LineSettings& line) {
  std::size_t digits = 0;
  while (digits < part.size() && IsDigit(part[digits])) ++digits;
  const auto baud = ReadUnsigned(part.substr(0, digits));
  if (!baud) return Kind::kBadLine;
  std::string_view rest = part.substr(digits);
  if (!rest.empty()) {
    const auto parity = ReadParity(rest[0]);
    if (!parity) return Kind::kBadLine;
    line.parity = *parity;
    rest.remove_prefix(1);
  }
  if (!rest.empty()) {
    if (rest[0] < '5' || rest[0] > '8') return Kind::kBadLine;
    line.data_bits = rest[0] - '0';
    rest.remove_prefix(1);
  }
  if (!rest.empty()) {
    if (rest[0] != '1' && rest[0] != '2') return Kind::kBadLine;
    line.stop_bits = rest[0] - '0';
    rest.remove_prefix(1);
  }
  if (!rest.empty()) return Kind::kBadLine;
  if (*baud == 0) return Kind::kZeroBaud;
  line.baud = *baud;
  return std::nullopt;
}

std::optional<LineSettingsError> ReadSettings(std::string_view settings, LineSettings& line) {
  bool line_seen = false;
  std::bitset<kOptions.size()> seen;
  std::vector<std::string_view> listener_seen;
  std::string_view client_rule;  // the first client rule given
  std::string_view rest = settings;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    const auto fail = [&](Kind kind) { return LineSettingsError{kind, std::string(part)}; };
    if (part.empty()) return fail(Kind::kEmptyPart);
    if (part.find_first_of(" \t") != std::string_view::npos) return fail(Kind::kBlank);
    if (IsDigit(part[0])) {
      if (line_seen) return fail(Kind::kTwoLines);
      if (seen.any() || !listener_seen.empty()) return fail(Kind::kLineAfterOption);
      if (const auto wrong = ReadLine(part, line)) return fail(*wrong);
      line_seen = true;
    } else {
      const std::size_t equals = part.find('=');
      const std::string_view name = part.substr(0, equals);
      std::optional<std::string_view> value;
      if (equals != std::string_view::npos) value = part.substr(equals + 1);
      std::size_t i = 0;
      while (i < kOptions.size() && !SameLetters(kOptions[i].name, name)) ++i;
      if (i < kOptions.size()) {
        if (seen[i]) return fail(Kind::kRepeatedOption);
        seen[i] = true;
        const OptionRule& rule = kOptions[i];
        if ((rule.value == ValueUse::kNone && value) || (rule.value == ValueUse::kRequired && !value) ||
            !rule.read(value, line)) {
          return fail(Kind::kBadValue);
        }
      } else if (const auto listener_option = ListenerOptionName(part, "")) {
        if (std::find(listener_seen.begin(), listener_seen.end(), *listener_option) != listener_seen.end()) {
          return fail(Kind::kRepeatedOption);
        }
        listener_seen.push_back(*listener_option);
        const ListenerOptionPart read = ReadListenerOption(part, "", line.listener);
        if (read.result != ListenerOptionRead::kRead) return fail(Kind::kBadValue);
        if (read.client_rule && client_rule.empty()) client_rule = read.name;
      } else {
        return fail(Kind::kUnknownOption);
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (const ConflictRule& conflict : kConflicts) {
    if (seen[OptionIndex(conflict.first)] && seen[OptionIndex(conflict.second)]) {
      return LineSettingsError{Kind::kConflict, std::string(conflict.first) + "," + std::string(conflict.second)};
    }
  }
  if (auto conflict = ListenerConflict(line.listener, "")) return LineSettingsError{Kind::kConflict, *conflict};
  // The client rules share a byte relay's port out; a gateway serves every
  // client one transaction at a time.
  if (line.modbus && !client_rule.empty()) {
    const std::string_view mode = line.modbus == ModbusMode::kRtu ? "modbus-rtu" : "modbus-tcp";
    return LineSettingsError{Kind::kConflict, std::string(mode) + "," + std::string(client_rule)};
  }
  if (!line.modbus) {
    for (const std::string_view option : kModbusOnly) {
      if (seen[OptionIndex(option)]) return LineSettingsError{Kind::kNeedsModbus, std::string(option)};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view PortNameOf(std::string_view text) { return text.substr(0, text.find(',')); }

std::string_view SettingsTextOf(std::string_view text) {
  const std::size_t comma = text.find(',');
  return comma == std::string_view::npos ? std::string_view() : text.substr(comma);
}

SerialTargetParse ParseSerialTarget(std::string_view text) {
  SerialTargetParse result;
  result.target.port = std::string(PortNameOf(text));
  const std::string_view settings = SettingsTextOf(text);
  if (settings.empty()) return result;
  if (result.target.port.empty()) {
    result.error = LineSettingsError{Kind::kEmptyPort, std::string(text)};
    return result;
  }
  LineSettings line;
  result.error = ReadSettings(settings.substr(1), line);
  if (!result.error) result.target.line = line;
  return result;
}

std::string PrintLineSettings(const LineSettings& line) {
  std::string out = std::to_string(line.baud);
  out += static_cast<char>(line.parity);
  out += static_cast<char>('0' + line.data_bits);
  out += static_cast<char>('0' + line.stop_bits);
  for (const OptionRule& rule : kOptions) rule.print(line, out);
  PrintListenerOptions(line.listener, "", out);
  return out;
}

std::string PrintSerialTarget(const SerialTarget& target) {
  if (target.line == LineSettings{}) return target.port;
  return target.port + "," + PrintLineSettings(target.line);
}

LineSettings LinePart(LineSettings line) {
  line.modbus_readonly = false;
  line.modbus_writers.clear();
  line.modbus_units.reset();
  line.listener = {};
  return line;
}

}  // namespace ostrel
