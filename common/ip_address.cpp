/*
 * Reads IPv4 and IPv6 addresses and networks from text, prints them back and tells whether a
 * network holds an address. Parsing is strict: whatever does not read in full gives nullopt, never
 * a partial value. Addresses are bytes in network order, the highest bit first, and the prefix
 * arithmetic rests on that. The IPv4 paths never set the family, so they rely on a fresh IpAddress
 * being IPv4; ParseIpv6 sets its own.
 */
#include "ip_address.h"

#include <cstddef>
#include <vector>

namespace ostrel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 4 hex digits.
std::optional<std::uint16_t> ReadGroup(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const int digit = HexValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

// Groups between colons, an IPv4 tail counting as two; nullopt when one
// does not read. An empty text is no groups.
std::optional<std::vector<std::uint16_t>> ReadGroups(std::string_view text, bool tail_allowed) {
  // An empty text is fine as a whole, as on either side of "::", but not between or after colons:
  // "1:" leaves an empty last part, which ReadGroup refuses.
  std::vector<std::uint16_t> groups;
  if (text.empty()) return groups;
  while (true) {
    const std::size_t colon = text.find(':');
    const std::string_view part = text.substr(0, colon);
    if (colon == std::string_view::npos && tail_allowed && part.find('.') != std::string_view::npos) {
      const auto v4 = ParseIpv4(part);
      if (!v4) return std::nullopt;
      groups.push_back(static_cast<std::uint16_t>(v4->bytes[0] << 8 | v4->bytes[1]));
      groups.push_back(static_cast<std::uint16_t>(v4->bytes[2] << 8 | v4->bytes[3]));
      return groups;
    }
    const auto group = ReadGroup(part);
    if (!group) return std::nullopt;
    groups.push_back(*group);
    if (colon == std::string_view::npos) return groups;
    text.remove_prefix(colon + 1);
  }
}

// Plain decimal from 0 to bits, without sign or leading zero: "0" and "24" read, "024" does not,
// nor does "33" for the 32 bits of IPv4. Three digits at most keep value from overflowing.
std::optional<int> ReadPrefix(std::string_view text, int bits) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > bits) return std::nullopt;
  return value;
}

// Whether the bits of address from prefix on are all zero.
bool HostBitsZero(const IpAddress& address, int prefix) {
  for (int bit = prefix; bit < address.Bits(); ++bit) {
    if ((address.bytes[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1) return false;
  }
  return true;
}

bool SamePrefix(const IpAddress& a, const IpAddress& b, int prefix) {
  const std::size_t whole = static_cast<std::size_t>(prefix / 8);
  for (std::size_t i = 0; i < whole; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  const int rest = prefix % 8;
  // Also keeps the line below from reading past the address: for /128, whole is 16.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

void AppendHex(std::uint16_t value, std::string& out) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int digit = (value >> shift) & 0xF;
    // Leading zeros are dropped but the last digit is always written: 0x00a0 gives "a0" and 0
    // gives "0".
    if (digit != 0 || started || shift == 0) {
      out += kDigits[static_cast<std::size_t>(digit)];
      started = true;
    }
  }
}

}  // namespace

IpAddress IpAddress::V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress address;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  return address;
}

bool IpAddress::IsUnspecified() const {
  for (int i = 0; i < Bits() / 8; ++i) {
    if (bytes[static_cast<std::size_t>(i)] != 0) return false;
  }
  return true;
}

bool IpAddress::IsV4Mapped() const {
  if (IsV4()) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

// An address that is not mapped comes back unchanged, so this may be applied to either family.
IpAddress IpAddress::Unmapped() const {
  if (!IsV4Mapped()) return *this;
  return V4(bytes[12], bytes[13], bytes[14], bytes[15]);
}

bool IpNetwork::Contains(const IpAddress& candidate) const {
  return candidate.family == address.family && SamePrefix(candidate, address, prefix);
}

std::optional<IpAddress> ParseIpv4(std::string_view text) {
  IpAddress address;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t dot = text.find('.');
    // The first three parts must be followed by a dot and the fourth must not, so "1.2.3" and
    // "1.2.3.4.5" both fail here.
    if ((i < 3) == (dot == std::string_view::npos)) return std::nullopt;
    const std::string_view part = text.substr(0, dot);
    // Leading zeros are refused because some parsers take "010" as octal 8 and others as 10.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    int value = 0;
    for (const char c : part) {
      if (!IsDigit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    address.bytes[i] = static_cast<std::uint8_t>(value);
    if (i < 3) text.remove_prefix(dot + 1);
  }
  return address;
}

std::optional<IpAddress> ParseIpv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  std::optional<std::vector<std::uint16_t>> head;
  std::optional<std::vector<std::uint16_t>> tail;
  if (gap == std::string_view::npos) {
    head = ReadGroups(text, true);
    if (!head || head->size() != 8) return std::nullopt;
    tail.emplace();
  } else {
    const std::string_view after = text.substr(gap + 2);
    // One "::" at most, and no third colon beside it.
    if (after.find("::") != std::string_view::npos || after.starts_with(':')) return std::nullopt;
    // A dotted IPv4 part may only end the address, so it is not allowed before the gap.
    head = ReadGroups(text.substr(0, gap), false);
    tail = ReadGroups(after, true);
    // The gap must stand for one group at least, so no more than seven may be written out.
    if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
  }
  IpAddress address;
  address.family = IpAddress::Family::kV6;
  const auto put = [&](std::size_t group, std::uint16_t value) {
    address.bytes[group * 2] = static_cast<std::uint8_t>(value >> 8);
    address.bytes[group * 2 + 1] = static_cast<std::uint8_t>(value & 0xFF);
  };
  for (std::size_t i = 0; i < head->size(); ++i) put(i, (*head)[i]);
  // Groups after the gap are set flush with the end, and those between stay zero: "fe80::1" puts
  // fe80 in group 0 and 1 in group 8 - 1 + 0 = 7.
  for (std::size_t i = 0; i < tail->size(); ++i) put(8 - tail->size() + i, (*tail)[i]);
  return address;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return ParseIpv6(text);
  return ParseIpv4(text);
}

std::optional<IpNetwork> ParseIpNetwork(std::string_view text) {
  const std::size_t slash = text.find('/');
  const auto address = ParseIpAddress(text.substr(0, slash));
  if (!address) return std::nullopt;
  IpNetwork network{*address, address->Bits()};
  if (slash == std::string_view::npos) return network;
  const auto prefix = ReadPrefix(text.substr(slash + 1), address->Bits());
  if (!prefix || !HostBitsZero(*address, *prefix)) return std::nullopt;
  network.prefix = *prefix;
  return network;
}

std::string PrintIpAddress(const IpAddress& address) {
  const auto& b = address.bytes;
  if (address.IsV4()) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
  }
  // Goes one level deep only, since the unmapped address is IPv4.
  if (address.IsV4Mapped()) return "::ffff:" + PrintIpAddress(address.Unmapped());
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(b[i * 2] << 8 | b[i * 2 + 1]);
  // The longest run of zero groups, two at least; the first of equal runs.
  std::size_t best = 8;
  // Starting at 1 means that only runs of two or more win, and the strict comparison keeps the
  // first of equals. 2001:db8:0:0:1:0:0:1 has runs of two at 2 and 5 and prints as
  // 2001:db8::1:0:0:1. With no such run best stays 8, which the printing loop never reaches.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - i > best_length) {
      best = i;
      best_length = end - i;
    }
    // When no zero group starts here, end is still i, and without the extra step the loop would
    // not move on.
    i = end == i ? i + 1 : end;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // One less than the run, because the loop's own increment adds the last step.
      i += best_length - 1;
      continue;
    }
    // After "::" the colon is already there; another would make three.
    if (!out.empty() && !out.ends_with(':')) out += ':';
    AppendHex(groups[i], out);
  }
  return out;
}

// Leaves out a full-length prefix, which ParseIpNetwork fills in again when there is no slash.
std::string PrintIpNetwork(const IpNetwork& network) {
  std::string out = PrintIpAddress(network.address);
  if (network.prefix != network.address.Bits()) {
    out += '/';
    out += std::to_string(network.prefix);
  }
  return out;
}

}  // namespace ostrel
