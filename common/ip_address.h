// IP addresses and networks as a table writes them: IPv4 in dotted decimal
// (10.1.2.7), IPv6 in the colon form with "::" for a run of zero groups and
// an IPv4 tail allowed (fd00::1, ::ffff:10.1.2.7), a network as an address,
// "/" and its prefix length (10.1.2.0/24, fd00::/8). Read without the
// system's sockets, so that both programs and every system read one text the
// same way.
//
// Strict on purpose: no leading zeros in an IPv4 part (0127 is octal to some
// readers and decimal to others), no zone index, and a network with bits set
// after its prefix is refused rather than silently widened.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct IpAddress {
  enum class Family : std::uint8_t { kV4, kV6 };
  Family family = Family::kV4;
  // Network byte order; an IPv4 address uses the first four.
  std::array<std::uint8_t, 16> bytes{};

  bool operator==(const IpAddress&) const = default;

  bool IsV4() const { return family == Family::kV4; }
  int Bits() const { return IsV4() ? 32 : 128; }
  // 0.0.0.0 or ::
  bool IsUnspecified() const;
  // ::ffff:a.b.c.d, the form an IPv4 client takes on a dual-stack listener.
  bool IsV4Mapped() const;
  // The IPv4 address of a mapped one, the address itself otherwise.
  IpAddress Unmapped() const;

  static IpAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
};

struct IpNetwork {
  IpAddress address;  // its bits after the prefix are zero
  int prefix = 32;    // 0 to the family's bits

  bool operator==(const IpNetwork&) const = default;

  bool Contains(const IpAddress& address) const;
};

std::optional<IpAddress> ParseIpv4(std::string_view text);
std::optional<IpAddress> ParseIpv6(std::string_view text);
// Either family.
std::optional<IpAddress> ParseIpAddress(std::string_view text);
// An address alone is the network of that one address.
std::optional<IpNetwork> ParseIpNetwork(std::string_view text);

// IPv6 in its recommended form: lower case, the longest run of two or more
// zero groups (the first of equal runs) as "::", a mapped IPv4 address with
// its dotted tail. Parses back to the same address.
std::string PrintIpAddress(const IpAddress& address);
// The address, and "/prefix" unless the network is one address.
std::string PrintIpNetwork(const IpNetwork& network);

}  // namespace ostrel
