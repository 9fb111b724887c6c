/*
 * Turns the text of an allow= option into a list and asks it about one client address at a time.
 * Each case is asked twice, with asio's address type and with the project's own, and both answers
 * must agree. The last test covers the conversion between the two types by itself.
 */
#include "io/allow_list.h"

#include "ip_address.h"
#include "listener_options.h"

#include <gtest/gtest.h>

#include <asio/ip/address.hpp>

#include <ostream>
#include <string>

namespace ostrel::io {
namespace {

AllowList ListOf(const std::string& text) {
  // No option means a default list, which admits everyone; the parser is not asked about empty
  // text.
  if (text.empty()) return AllowList();
  const auto networks = ParseAddressList(text);
  // A failed EXPECT does not end the function, so the next line falls back to a list without
  // networks instead of reading an empty optional.
  EXPECT_TRUE(networks.has_value()) << text;
  return AllowList(networks.value_or(std::vector<IpNetwork>{}));
}

struct AdmitCase {
  std::string name;
  std::string list;  // as allow= takes it; empty: no option
  std::string peer;  // as the system reports the client
  bool admitted;
};
void PrintTo(const AdmitCase& c, std::ostream* os) { *os << c.name; }

class AllowListTest : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(AllowListTest, AdmitsOnlyTheListed) {
  const AllowList list = ListOf(GetParam().list);
  const asio::ip::address peer = asio::ip::make_address(GetParam().peer);
  EXPECT_EQ(list.Admits(peer), GetParam().admitted);
  // Without this second form, a list could treat mapped addresses differently depending on the
  // type it was given.
  EXPECT_EQ(list.Admits(FromAsio(peer)), GetParam().admitted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllowListTest,
    ::testing::Values(
        AdmitCase{"NoListAdmitsEveryone", "", "203.0.113.9", true},
        AdmitCase{"NoListAdmitsIpv6", "", "fd00::1", true},
        AdmitCase{"ListedAddress", "127.0.0.1", "127.0.0.1", true},
        AdmitCase{"NeighbourAddress", "127.0.0.1", "127.0.0.2", false},
        AdmitCase{"InsideANetwork", "10.1.2.0/24+10.1.3.7", "10.1.2.200", true},
        AdmitCase{"SecondEntry", "10.1.2.0/24+10.1.3.7", "10.1.3.7", true},
        AdmitCase{"OutsideEveryEntry", "10.1.2.0/24+10.1.3.7", "10.1.3.8", false},
        AdmitCase{"MappedClientMatchesIpv4Network", "10.1.2.0/24", "::ffff:10.1.2.9", true},
        AdmitCase{"MappedClientOutsideIpv4Network", "10.1.2.0/24", "::ffff:10.1.4.9", false},
        AdmitCase{"MappedLoopbackMatchesIpv4Loopback", "127.0.0.1", "::ffff:127.0.0.1", true},
        AdmitCase{"MappedClientMatchesMappedEntry", "::ffff:10.1.2.9", "::ffff:10.1.2.9", true},
        AdmitCase{"Ipv4ClientMatchesMappedEntry", "::ffff:10.1.2.9", "10.1.2.9", true},
        AdmitCase{"MappedNetworkEntry", "::ffff:10.1.2.0/120", "10.1.2.77", true},
        AdmitCase{"MappedNetworkEntryOutside", "::ffff:10.1.2.0/120", "10.1.3.77", false},
        AdmitCase{"Ipv6Network", "fd00::/8", "fd12:3456::1", true},
        AdmitCase{"Ipv6OutsideNetwork", "fd00::/8", "fe80::1", false},
        AdmitCase{"Ipv6Loopback", "::1", "::1", true},
        AdmitCase{"Ipv6ClientAgainstIpv4List", "0.0.0.0/0", "::1", false},
        AdmitCase{"Ipv4ClientAgainstIpv6List", "::/0", "127.0.0.1", false},
        // Every IPv6 client is still no IPv4 one, whichever listener it came to.
        AdmitCase{"MappedClientAgainstEveryIpv6", "::/0", "::ffff:127.0.0.1", false},
        AdmitCase{"CompatibleFormIsNotMapped", "10.1.2.9", "::10.1.2.9", false}),
    [](const auto& info) { return info.param.name; });

TEST(AllowListConversionTest, RoundTripsThroughAsio) {
  for (const char* text : {"127.0.0.1", "0.0.0.0", "::", "::1", "fd00::abcd", "::ffff:10.1.2.7"}) {
    // The mapped address must come back as IPv6 with the same text: conversion does not turn it
    // into IPv4, so that step belongs to the matching.
    const asio::ip::address address = asio::ip::make_address(text);
    EXPECT_EQ(ToAsio(FromAsio(address)), address) << text;
    EXPECT_EQ(PrintIpAddress(FromAsio(address)), address.to_string()) << text;
  }
}

}  // namespace
}  // namespace ostrel::io
