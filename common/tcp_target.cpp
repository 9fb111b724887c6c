#include "tcp_target.h"

#include "table_file.h"

#include <algorithm>
#include <vector>

namespace ostrel {

namespace {

using Kind = LineSettingsError::Kind;

// The gateway's write rules, which a TCP entry never has.
bool NamesAWriteRule(std::string_view part) {
  const std::string_view name = part.substr(0, part.find('='));
  const auto same = [&](std::string_view rule) {
    return std::equal(name.begin(), name.end(), rule.begin(), rule.end(),
                      [](char a, char b) { return (a | 0x20) == b; });
  };
  return same("readonly") || same("writers");
}

std::optional<LineSettingsError> ReadOptions(std::string_view rest, TcpTarget& target) {
  std::vector<std::string> seen;  // the prefix and the canonical name
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    const auto fail = [&](Kind kind) { return LineSettingsError{kind, std::string(part)}; };
    if (part.empty()) return fail(Kind::kEmptyPart);
    if (part.find_first_of(" \t") != std::string_view::npos) return fail(Kind::kBlank);
    // The server side's options first: "server-allow" is no plain option.
    std::string_view prefix = kServerSidePrefix;
    ListenerOptions* side = &target.server;
    auto name = ListenerOptionName(part, prefix);
    if (!name) {
      prefix = {};
      side = &target.device;
      name = ListenerOptionName(part, prefix);
    }
    if (!name) return fail(NamesAWriteRule(part) ? Kind::kNeedsModbus : Kind::kUnknownOption);
    std::string key = std::string(prefix) + std::string(*name);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return fail(Kind::kRepeatedOption);
    seen.push_back(std::move(key));
    if (ReadListenerOption(part, prefix, *side).result != ListenerOptionRead::kRead) return fail(Kind::kBadValue);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (auto conflict = ListenerConflict(target.device, "")) return LineSettingsError{Kind::kConflict, *conflict};
  if (auto conflict = ListenerConflict(target.server, kServerSidePrefix)) {
    return LineSettingsError{Kind::kConflict, *conflict};
  }
  return std::nullopt;
}

}  // namespace

std::string_view TcpPortTextOf(std::string_view text) { return text.substr(0, text.find(',')); }

TcpTargetParse ParseTcpTarget(std::string_view text) {
  TcpTargetParse result;
  const std::string_view port = TcpPortTextOf(text);
  result.target.port = StrToIntDef(port, 0);
  if (port.size() == text.size()) return result;
  if (port.find_first_not_of(' ') == std::string_view::npos) {
    result.error = LineSettingsError{Kind::kEmptyPort, std::string(text)};
    return result;
  }
  TcpTarget read{result.target.port, {}, {}};
  result.error = ReadOptions(text.substr(port.size() + 1), read);
  if (!result.error) result.target = std::move(read);
  return result;
}

std::string PrintTcpTarget(const TcpTarget& target) {
  std::string out = std::to_string(target.port);
  PrintListenerOptions(target.device, "", out);
  PrintListenerOptions(target.server, kServerSidePrefix, out);
  return out;
}

}  // namespace ostrel
