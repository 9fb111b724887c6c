#include "listener_options.h"

#include <algorithm>
#include <array>

namespace ostrel {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

// Decimal digits only, no sign, no leading zero, from 1 to limit.
std::optional<std::uint32_t> ReadCount(std::string_view text, std::uint32_t limit) {
  if (text.empty() || text.size() > 9 || text[0] == '0') return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

// bind= takes an IPv4 address, or an IPv6 one in brackets: without them the
// colons of an address read like a port's.
std::optional<IpAddress> ReadBindAddress(std::string_view text) {
  if (text.starts_with('[') && text.ends_with(']') && text.size() > 2) {
    return ParseIpv6(text.substr(1, text.size() - 2));
  }
  return ParseIpv4(text);
}

std::string PrintBindAddress(const IpAddress& address) {
  if (address.IsV4()) return PrintIpAddress(address);
  std::string text(1, '[');
  text += PrintIpAddress(address);
  text += ']';
  return text;
}

struct Rule {
  std::string_view name;
  bool takes_value;
  bool client_rule;
  bool (*read)(std::string_view value, ListenerOptions& options);
  void (*print)(const ListenerOptions& options, std::string& value, bool& given);
};

// In the order they are printed.
constexpr std::array kRules{
    Rule{"bind", true, false,
         [](std::string_view value, ListenerOptions& options) {
           options.bind = ReadBindAddress(value);
           return options.bind.has_value();
         },
         [](const ListenerOptions& options, std::string& value, bool& given) {
           if (!options.bind) return;
           given = true;
           value = PrintBindAddress(*options.bind);
         }},
    Rule{"allow", true, false,
         [](std::string_view value, ListenerOptions& options) {
           auto list = ParseAddressList(value);
           if (!list) return false;
           options.allow = std::move(*list);
           return true;
         },
         [](const ListenerOptions& options, std::string& value, bool& given) {
           if (options.allow.empty()) return;
           given = true;
           value = PrintAddressList(options.allow);
         }},
    Rule{"maxclients", true, true,
         [](std::string_view value, ListenerOptions& options) {
           const auto n = ReadCount(value, kMaxClientsLimit);
           if (n) options.max_clients = *n;
           return n.has_value();
         },
         [](const ListenerOptions& options, std::string& value, bool& given) {
           if (options.max_clients == 0) return;
           given = true;
           value = std::to_string(options.max_clients);
         }},
    Rule{"exclusive", false, true,
         [](std::string_view, ListenerOptions& options) { return options.exclusive = true; },
         [](const ListenerOptions& options, std::string&, bool& given) { given = options.exclusive; }},
    Rule{"idle", true, true,
         [](std::string_view value, ListenerOptions& options) {
           const auto n = ReadCount(value, kMaxIdleSeconds);
           if (n) options.idle_seconds = *n;
           return n.has_value();
         },
         [](const ListenerOptions& options, std::string& value, bool& given) {
           if (options.idle_seconds == 0) return;
           given = true;
           value = std::to_string(options.idle_seconds);
         }},
};

const Rule* FindRule(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size() || !SameLetters(name.substr(0, prefix.size()), prefix)) return nullptr;
  name.remove_prefix(prefix.size());
  for (const Rule& rule : kRules) {
    if (SameLetters(rule.name, name)) return &rule;
  }
  return nullptr;
}

}  // namespace

std::optional<std::vector<IpNetwork>> ParseAddressList(std::string_view text) {
  std::vector<IpNetwork> list;
  while (true) {
    const std::size_t plus = text.find('+');
    const auto network = ParseIpNetwork(text.substr(0, plus));
    if (!network || std::find(list.begin(), list.end(), *network) != list.end()) return std::nullopt;
    list.push_back(*network);
    if (plus == std::string_view::npos) return list;
    text.remove_prefix(plus + 1);
  }
}

std::string PrintAddressList(const std::vector<IpNetwork>& list) {
  std::string out;
  for (const IpNetwork& network : list) {
    if (!out.empty()) out += '+';
    out += PrintIpNetwork(network);
  }
  return out;
}

ListenerOptionPart ReadListenerOption(std::string_view part, std::string_view prefix, ListenerOptions& options) {
  const std::size_t equals = part.find('=');
  const Rule* rule = FindRule(part.substr(0, equals), prefix);
  if (rule == nullptr) return {};
  ListenerOptionPart read{ListenerOptionRead::kBadValue, rule->name, rule->client_rule};
  const bool has_value = equals != std::string_view::npos;
  if (has_value != rule->takes_value) return read;
  if (!rule->read(has_value ? part.substr(equals + 1) : std::string_view(), options)) return read;
  read.result = ListenerOptionRead::kRead;
  return read;
}

std::optional<std::string_view> ListenerOptionName(std::string_view part, std::string_view prefix) {
  const Rule* rule = FindRule(part.substr(0, part.find('=')), prefix);
  if (rule == nullptr) return std::nullopt;
  return rule->name;
}

void PrintListenerOptions(const ListenerOptions& options, std::string_view prefix, std::string& out) {
  for (const Rule& rule : kRules) {
    std::string value;
    bool given = false;
    rule.print(options, value, given);
    if (!given) continue;
    out += ',';
    out += prefix;
    out += rule.name;
    if (rule.takes_value) out += "=" + value;
  }
}

std::optional<std::string> ListenerConflict(const ListenerOptions& options, std::string_view prefix) {
  if (options.max_clients != 0 && options.exclusive) {
    return std::string(prefix) + "maxclients," + std::string(prefix) + "exclusive";
  }
  return std::nullopt;
}

}  // namespace ostrel
