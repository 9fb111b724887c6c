#include "ip_address.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>

namespace ostrel {
namespace {

IpAddress V6(std::array<std::uint16_t, 8> groups) {
  IpAddress address;
  address.family = IpAddress::Family::kV6;
  for (std::size_t i = 0; i < 8; ++i) {
    address.bytes[i * 2] = static_cast<std::uint8_t>(groups[i] >> 8);
    address.bytes[i * 2 + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
  }
  return address;
}

struct AddressCase {
  std::string name;
  std::string text;
  IpAddress address;
  std::string printed;  // the recommended form
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class ValidAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ValidAddressTest, ReadsAndPrintsInTheRecommendedForm) {
  const auto parsed = ParseIpAddress(GetParam().text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, GetParam().address);
  EXPECT_EQ(PrintIpAddress(*parsed), GetParam().printed);
  EXPECT_EQ(ParseIpAddress(GetParam().printed), parsed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidAddressTest,
    ::testing::Values(
        AddressCase{"V4", "10.1.2.7", IpAddress::V4(10, 1, 2, 7), "10.1.2.7"},
        AddressCase{"V4Zero", "0.0.0.0", IpAddress::V4(0, 0, 0, 0), "0.0.0.0"},
        AddressCase{"V4Highest", "255.255.255.255", IpAddress::V4(255, 255, 255, 255), "255.255.255.255"},
        AddressCase{"V6Loopback", "::1", V6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        AddressCase{"V6Unspecified", "::", V6({}), "::"},
        AddressCase{"V6Full", "2001:0db8:0000:0000:0000:ff00:0042:8329", V6({0x2001, 0xdb8, 0, 0, 0, 0xff00, 0x42, 0x8329}),
                    "2001:db8::ff00:42:8329"},
        AddressCase{"V6UpperCase", "FD00::ABCD", V6({0xfd00, 0, 0, 0, 0, 0, 0, 0xabcd}), "fd00::abcd"},
        AddressCase{"V6TrailingGap", "fd00::", V6({0xfd00}), "fd00::"},
        AddressCase{"V6GapOfOneGroupPrintsAsZero", "1:2:3::5:6:7:8", V6({1, 2, 3, 0, 5, 6, 7, 8}), "1:2:3:0:5:6:7:8"},
        AddressCase{"V6LongestRunIsCompressed", "1:0:0:2:0:0:0:3", V6({1, 0, 0, 2, 0, 0, 0, 3}), "1:0:0:2::3"},
        AddressCase{"V6FirstOfEqualRuns", "1:0:0:2:3:0:0:4", V6({1, 0, 0, 2, 3, 0, 0, 4}), "1::2:3:0:0:4"},
        AddressCase{"V6IPv4Tail", "64:ff9b::10.1.2.7", V6({0x64, 0xff9b, 0, 0, 0, 0, 0x0a01, 0x0207}),
                    "64:ff9b::a01:207"},
        AddressCase{"V4Mapped", "::FFFF:10.1.2.7", V6({0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0207}), "::ffff:10.1.2.7"},
        AddressCase{"V4MappedInHex", "::ffff:a01:207", V6({0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0207}),
                    "::ffff:10.1.2.7"}),
    [](const auto& info) { return info.param.name; });

struct NetworkCase {
  std::string name;
  std::string text;
  std::optional<IpNetwork> network;  // nullopt: refused
};
void PrintTo(const NetworkCase& c, std::ostream* os) { *os << c.name; }

class NetworkTextTest : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(NetworkTextTest, ReadsOrRefuses) {
  const auto parsed = ParseIpNetwork(GetParam().text);
  EXPECT_EQ(parsed, GetParam().network);
  if (parsed) {
    EXPECT_EQ(ParseIpNetwork(PrintIpNetwork(*parsed)), parsed);
  }
}

const IpAddress k10_1_2_0 = IpAddress::V4(10, 1, 2, 0);

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkTextTest,
    ::testing::Values(
        NetworkCase{"V4Network", "10.1.2.0/24", IpNetwork{k10_1_2_0, 24}},
        NetworkCase{"AddressIsItsOwnNetwork", "10.1.2.0", IpNetwork{k10_1_2_0, 32}},
        NetworkCase{"FullPrefix", "10.1.2.0/32", IpNetwork{k10_1_2_0, 32}},
        NetworkCase{"Everything", "0.0.0.0/0", IpNetwork{IpAddress::V4(0, 0, 0, 0), 0}},
        NetworkCase{"OddPrefix", "10.1.2.0/23", IpNetwork{k10_1_2_0, 23}},
        NetworkCase{"V6Network", "fd00::/8", IpNetwork{V6({0xfd00}), 8}},
        NetworkCase{"V6Everything", "::/0", IpNetwork{V6({}), 0}},
        NetworkCase{"V6FullPrefix", "::1/128", IpNetwork{V6({0, 0, 0, 0, 0, 0, 0, 1}), 128}},
        NetworkCase{"HostBitsSet", "10.1.2.5/24", std::nullopt},
        NetworkCase{"V6HostBitsSet", "fd00::1/64", std::nullopt},
        NetworkCase{"PrefixTooLong", "10.1.2.0/33", std::nullopt},
        NetworkCase{"V6PrefixTooLong", "fd00::/129", std::nullopt},
        NetworkCase{"PrefixLeadingZero", "10.1.2.0/024", std::nullopt},
        NetworkCase{"PrefixEmpty", "10.1.2.0/", std::nullopt},
        NetworkCase{"PrefixSigned", "10.1.2.0/+24", std::nullopt},
        NetworkCase{"TwoSlashes", "10.1.2.0/24/8", std::nullopt},
        NetworkCase{"Empty", "", std::nullopt},
        NetworkCase{"ThreeParts", "10.1.2", std::nullopt},
        NetworkCase{"FiveParts", "10.1.2.3.4", std::nullopt},
        NetworkCase{"EmptyPart", "10..2.3", std::nullopt},
        NetworkCase{"TrailingDot", "10.1.2.3.", std::nullopt},
        NetworkCase{"OctetTooLarge", "10.1.2.256", std::nullopt},
        NetworkCase{"OctetLeadingZero", "10.01.2.3", std::nullopt},
        NetworkCase{"OctetSigned", "10.+1.2.3", std::nullopt},
        NetworkCase{"Hostname", "plc.local", std::nullopt},
        NetworkCase{"V6TwoGaps", "fd00::1::2", std::nullopt},
        NetworkCase{"V6TripleColon", "fd00:::1", std::nullopt},
        NetworkCase{"V6LoneColon", ":", std::nullopt},
        NetworkCase{"V6LeadingColon", ":1:2:3:4:5:6:7", std::nullopt},
        NetworkCase{"V6TrailingColon", "1:2:3:4:5:6:7:", std::nullopt},
        NetworkCase{"V6SevenGroups", "1:2:3:4:5:6:7", std::nullopt},
        NetworkCase{"V6NineGroups", "1:2:3:4:5:6:7:8:9", std::nullopt},
        NetworkCase{"V6GapWithEightGroups", "1:2:3:4::5:6:7:8", std::nullopt},
        NetworkCase{"V6GroupTooLong", "fd000::1", std::nullopt},
        NetworkCase{"V6NotHex", "fg00::1", std::nullopt},
        NetworkCase{"V6Zone", "fe80::1%eth0", std::nullopt},
        NetworkCase{"V6Brackets", "[::1]", std::nullopt},
        NetworkCase{"V6IPv4TailNotLast", "::10.1.2.7:1", std::nullopt},
        NetworkCase{"V6IPv4TailTooMany", "1:2:3:4:5:6:7:10.1.2.7", std::nullopt},
        NetworkCase{"V6IPv4TailBad", "::ffff:10.1.2", std::nullopt},
        NetworkCase{"Blank", "10.1.2.0 ", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct ContainsCase {
  std::string name;
  std::string network;
  std::string address;
  bool contains;
};
void PrintTo(const ContainsCase& c, std::ostream* os) { *os << c.name; }

class ContainsTest : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsTest, TellsAnAddressInsideFromOneOutside) {
  const auto network = ParseIpNetwork(GetParam().network);
  const auto address = ParseIpAddress(GetParam().address);
  ASSERT_TRUE(network && address);
  EXPECT_EQ(network->Contains(*address), GetParam().contains);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContainsTest,
                         ::testing::Values(ContainsCase{"FirstOfNetwork", "10.1.2.0/24", "10.1.2.0", true},
                                           ContainsCase{"LastOfNetwork", "10.1.2.0/24", "10.1.2.255", true},
                                           ContainsCase{"NextNetwork", "10.1.2.0/24", "10.1.3.0", false},
                                           ContainsCase{"PrefixInsideAByte", "10.1.2.0/23", "10.1.3.9", true},
                                           ContainsCase{"PrefixInsideAByteOut", "10.1.2.0/23", "10.1.4.0", false},
                                           ContainsCase{"OneAddress", "10.1.2.7", "10.1.2.7", true},
                                           ContainsCase{"OneAddressOther", "10.1.2.7", "10.1.2.8", false},
                                           ContainsCase{"ZeroPrefix", "0.0.0.0/0", "203.0.113.9", true},
                                           ContainsCase{"V6Network", "fd00::/8", "fdff::1", true},
                                           ContainsCase{"V6NetworkOut", "fd00::/8", "fe00::1", false},
                                           ContainsCase{"V6ZeroPrefixHoldsNoV4", "::/0", "10.1.2.7", false},
                                           ContainsCase{"V4ZeroPrefixHoldsNoV6", "0.0.0.0/0", "::1", false},
                                           // Matching the mapped form to IPv4 entries is the allow list's,
                                           // which unmaps first.
                                           ContainsCase{"MappedIsV6Here", "10.1.2.0/24", "::ffff:10.1.2.7", false}),
                         [](const auto& info) { return info.param.name; });

TEST(IpAddressTest, UnmapsOnlyTheMappedForm) {
  EXPECT_EQ(ParseIpAddress("::ffff:10.1.2.7")->Unmapped(), IpAddress::V4(10, 1, 2, 7));
  EXPECT_EQ(ParseIpAddress("::10.1.2.7")->Unmapped(), ParseIpAddress("::10.1.2.7"));
  EXPECT_EQ(ParseIpAddress("10.1.2.7")->Unmapped(), IpAddress::V4(10, 1, 2, 7));
  EXPECT_TRUE(ParseIpAddress("::")->IsUnspecified());
  EXPECT_TRUE(ParseIpAddress("0.0.0.0")->IsUnspecified());
  EXPECT_FALSE(ParseIpAddress("::1")->IsUnspecified());
}

}  // namespace
}  // namespace ostrel
