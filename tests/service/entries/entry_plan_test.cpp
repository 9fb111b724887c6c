/*
 * Feeds short lists of table lines to PlanEntries and checks which entry claims a port or a
 * device, and which gateways share one port. PlanOf sends each line through ParseEntry and
 * EntryTable::Append, then plans the whole table, and the tests read the result by entry number,
 * counted from 1. The rules are held as data in two parameterized suites: PlanCase mixes kinds of
 * entry, ShareCase puts gateways on port 502. Order within a case matters, because an entry is
 * judged against those before it.
 */
#include "entries/entry_plan.h"

#include "entries/entry_table.h"
#include "platform/serial_device.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Devices that need not exist: a key is the path while nothing is there.
const std::string kA = "/nonexistent/ttyA";
const std::string kB = "/nonexistent/ttyB";

// The plan stores device keys, not the names written in the lines, so expected names go through
// the same function before they are compared.
std::string Key(const std::string& name) { return platform::SerialDeviceKey(name); }

struct PlanCase {
  const char* name;
  std::vector<std::string> lines;
  // Per entry: what it is, whether it claims its port and its device.
  std::vector<EntryUse> uses;
  // Both lists, like uses, need one value per line: the test indexes them by line and checks only
  // the plan's size beforehand.
  std::vector<bool> claims_port, claims_device;
  // Holds only ports whose claimant is a gateway. A TCP, raw or invalid entry can claim its port
  // and still leave this set empty.
  std::set<std::int32_t> gateway_ports;
  // Keys of claimed devices, split by the kind of the claimant. In these cases a key never appears
  // in both sets, since the first entry to claim a device keeps the other kind out.
  std::set<std::string> gateway_devices, raw_devices;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on
// failure; without it the parameter would be dumped as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// Append takes the parsed entry together with its source line. Entries are numbered in the order
// they are appended, so lines[0] becomes entry 1.
EntryPlan PlanOf(const std::vector<std::string>& lines) {
  EntryTable table;
  for (const auto& line : lines) table.Append(ParseEntry(line), line);
  return PlanEntries(table);
}

class EntryPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(EntryPlanTest, SaysWhatEachEntryIsAndWhoClaimsWhat) {
  const PlanCase& c = GetParam();
  const EntryPlan plan = PlanOf(c.lines);
  // One element more than there are lines, because entries count from 1 and index 0 belongs to no
  // line. ASSERT stops the test here, before a plan of another size is indexed below.
  ASSERT_EQ(plan.entries.size(), c.lines.size() + 1);
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const auto k = static_cast<std::int32_t>(i + 1);
    EXPECT_EQ(plan[k].use, c.uses[i]) << "entry " << k;
    EXPECT_EQ(plan[k].claims_port, c.claims_port[i]) << "entry " << k;
    EXPECT_EQ(plan[k].claims_device, c.claims_device[i]) << "entry " << k;
  }
  // Whole sets are compared, so a port or device claimed in excess fails the case just as a
  // missing one does.
  EXPECT_EQ(plan.gateway_ports, c.gateway_ports);
  EXPECT_EQ(plan.gateway_devices, c.gateway_devices);
  EXPECT_EQ(plan.raw_devices, c.raw_devices);
}

using enum EntryUse;

// When two entries name port 5000, the second gets neither the port nor its own device, so kB
// stays out of the sets. On ports 5000 and 5001 with one device, the later entry keeps its port
// and loses only the device. 19200X81 makes a target invalid: it holds port 5000 but leaves kA to
// entry 2. Port 0 cannot be claimed, so two gateways there do not collide and both keep their
// devices. In the last case 5001 is entry 1's server port, which leaves incoming port 5001 free
// for entry 2.
INSTANTIATE_TEST_SUITE_P(Claims, EntryPlanTest, ::testing::Values(
    PlanCase{"TcpAndRawSerial", {"5000;0;2;5001;;", "5002;0;1;" + kA + ";;"},
             {kTcp, kRawSerial}, {true, true}, {false, true}, {}, {}, {Key(kA)}},
    PlanCase{"SecondOnAPortClaimsNeitherPortNorItsOwnDevice",
             {"5000;0;1;" + kA + ",modbus-rtu;;", "5000;0;1;" + kB + ",modbus-tcp;;"},
             {kGatewayRtu, kGatewayTcp}, {true, false}, {true, false}, {5000}, {Key(kA)}, {}},
    PlanCase{"RawAfterGatewayOnOneDeviceClaimsNothing",
             {"5000;0;1;" + kA + ",modbus-rtu;;", "5001;0;1;" + kA + ";;"},
             {kGatewayRtu, kRawSerial}, {true, true}, {true, false}, {5000}, {Key(kA)}, {}},
    PlanCase{"GatewayAfterRawOnOnePortClaimsNothing",
             {"5000;0;1;" + kA + ";;", "5000;0;1;" + kB + ",modbus-rtu;;"},
             {kRawSerial, kGatewayRtu}, {true, false}, {true, false}, {}, {}, {Key(kA)}},
    PlanCase{"InvalidTargetClaimsItsPortOnly", {"5000;0;1;" + kA + ",19200X81;;", "5001;0;1;" + kA + ";;"},
             {kInvalid, kRawSerial}, {true, true}, {false, true}, {}, {}, {Key(kA)}},
    PlanCase{"PortZeroIsNeverClaimedYetAGatewayThereHasItsDevice",
             {"0;0;1;" + kA + ",modbus-tcp;;", "0;0;1;" + kB + ",modbus-rtu;;"},
             {kGatewayTcp, kGatewayRtu}, {false, false}, {true, true}, {}, {Key(kA), Key(kB)}, {}},
    PlanCase{"ServerPortOfATcpEntryIsNoClaimOnTheIncomingSide",
             {"5000;0;2;5001;;", "5001;0;1;" + kA + ",modbus-rtu;;"},
             {kTcp, kGatewayRtu}, {true, true}, {false, true}, {5001}, {Key(kA)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Gateway entries on one port: who joins the first by its unit ids, and who
// is refused, meeting which entry.
struct ShareCase {
  const char* name;
  std::vector<std::string> targets;  // each on port 502
  // The first entry claims the port rather than joining it, so its joins_port is false in each
  // case. claims_device can be false for an entry that did join, when an earlier one already holds
  // the same device.
  std::vector<bool> joins_port, claims_device;
  // Empty for the first entry and for those that join; otherwise the reason and the number of the
  // earlier entry that was met.
  std::vector<std::optional<PortShareRefused>> refused;
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class PortShareTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(PortShareTest, LaterEntriesJoinOrAreRefusedByTheRules) {
  const ShareCase& c = GetParam();
  std::vector<std::string> lines;
  // Wraps a target as a serial entry, kind 1, with timeout 0 and an empty comment: kA +
  // ",modbus-tcp" becomes "502;0;1;/nonexistent/ttyA,modbus-tcp;;".
  for (const auto& target : c.targets) lines.push_back("502;0;1;" + target + ";;");
  const EntryPlan plan = PlanOf(lines);
  for (std::size_t i = 0; i < c.targets.size(); ++i) {
    const auto k = static_cast<std::int32_t>(i + 1);
    // Joining does not count as claiming: however many entries share port 502, entry 1 alone is
    // its claimant.
    EXPECT_EQ(plan[k].claims_port, i == 0) << "entry " << k;
    EXPECT_EQ(plan[k].joins_port, c.joins_port[i]) << "entry " << k;
    EXPECT_EQ(plan[k].claims_device, c.claims_device[i]) << "entry " << k;
    EXPECT_EQ(plan[k].port_refused, c.refused[i]) << "entry " << k;
  }
  EXPECT_EQ(plan.gateway_ports, std::set<std::int32_t>{502});
}

const std::string kC = "/nonexistent/ttyC";
// An empty optional, meaning "not refused". It also stands for the first entry, which holds the
// port and has nobody to join.
constexpr std::optional<PortShareRefused> kJoins;
constexpr PortShareRefused Refused(PortShareRefusal why, std::int32_t holder) { return {why, holder}; }

// Overlap is judged by the ids before the colon: units=101-110:1 joins beside 1-10, while
// units=5:1 is refused because 5 lies in 1-10. The refusal names the entry actually touched: 20-30
// meets 11-20 at id 20, so the holder is 2, not 1. A refused range reserves nothing: after 5-15 is
// turned away, 11-20 still joins. If just one of two entries has units the reason is
// kUnitsMissing, whichever comes first; if neither has, it is kAlone. Allow and bind must match in
// any order, whereas readonly and writers may differ.
INSTANTIATE_TEST_SUITE_P(Shares, PortShareTest, ::testing::Values(
    ShareCase{"ThreeLinesOfOneModeBehindOnePort",
              {kA + ",modbus-tcp,units=1-10", kB + ",modbus-tcp,units=11-20", kC + ",modbus-tcp,units=101-110:1"},
              {false, true, true}, {true, true, true}, {kJoins, kJoins, kJoins}},
    ShareCase{"TwoRangesOfOneDeviceShareItsLine",
              {kA + ",modbus-rtu,units=1-10", kA + ",modbus-rtu,units=101-110:1"},
              {false, true}, {true, false}, {kJoins, kJoins}},
    ShareCase{"AnOverlapMeetsTheEntryWhoseRangeItTouches",
              {kA + ",modbus-tcp,units=1-10", kB + ",modbus-tcp,units=11-20", kC + ",modbus-tcp,units=20-30"},
              {false, true, false}, {true, true, false},
              {kJoins, kJoins, Refused(PortShareRefusal::kUnitsOverlap, 2)}},
    ShareCase{"RenumberedIdsOverlapByTheMastersIdsNotTheLines",
              {kA + ",modbus-tcp,units=1-10", kB + ",modbus-tcp,units=5:1"},
              {false, false}, {true, false}, {kJoins, Refused(PortShareRefusal::kUnitsOverlap, 1)}},
    ShareCase{"ARefusedRangeLeavesItsIdsFree",
              {kA + ",modbus-tcp,units=1-10", kB + ",modbus-tcp,units=5-15", kC + ",modbus-tcp,units=11-20"},
              {false, false, true}, {true, false, true},
              {kJoins, Refused(PortShareRefusal::kUnitsOverlap, 1), kJoins}},
    ShareCase{"TheOtherModeIsRefused", {kA + ",modbus-tcp,units=1-10", kB + ",modbus-rtu,units=11-20"},
              {false, false}, {true, false}, {kJoins, Refused(PortShareRefusal::kModeDiffers, 1)}},
    ShareCase{"UnitsAfterAnEntryWithout", {kA + ",modbus-tcp", kB + ",modbus-tcp,units=11-20"},
              {false, false}, {true, false}, {kJoins, Refused(PortShareRefusal::kUnitsMissing, 1)}},
    ShareCase{"NoUnitsAfterAnEntryWith", {kA + ",modbus-tcp,units=1-10", kB + ",modbus-tcp"},
              {false, false}, {true, false}, {kJoins, Refused(PortShareRefusal::kUnitsMissing, 1)}},
    ShareCase{"NeitherWithUnitsIsAloneAsBefore", {kA + ",modbus-rtu", kB + ",modbus-rtu"},
              {false, false}, {true, false}, {kJoins, Refused(PortShareRefusal::kAlone, 1)}},
    ShareCase{"AnotherAllowListIsRefused",
              {kA + ",modbus-tcp,units=1-10,allow=10.0.0.0/8", kB + ",modbus-tcp,units=11-20,allow=10.1.0.0/16"},
              {false, false}, {true, false}, {kJoins, Refused(PortShareRefusal::kListenerDiffers, 1)}},
    ShareCase{"ABindOnlyOneGivesIsRefused",
              {kA + ",modbus-tcp,units=1-10", kB + ",modbus-tcp,units=11-20,bind=127.0.0.1"},
              {false, false}, {true, false}, {kJoins, Refused(PortShareRefusal::kListenerDiffers, 1)}},
    ShareCase{"TheSameListenerOptionsInAnotherOrderJoin",
              {kA + ",modbus-tcp,units=1-10,bind=127.0.0.1,allow=10.0.0.0/8",
               kB + ",allow=10.0.0.0/8,modbus-tcp,bind=127.0.0.1,units=11-20"},
              {false, true}, {true, true}, {kJoins, kJoins}},
    ShareCase{"WriteRulesAreEachEntrysOwn",
              {kA + ",modbus-tcp,units=1-10,readonly", kB + ",modbus-tcp,units=11-20,writers=10.0.0.1",
               kC + ",modbus-tcp,units=21-30"},
              {false, true, true}, {true, true, true}, {kJoins, kJoins, kJoins}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sharing is judged only between gateways. Entry 1 gives no Modbus mode, so it is raw serial and
// holds port 502; entry 2 loses port and device as in the claim cases above, without a sharing
// refusal.
TEST(PortShareTest, AGatewayWithUnitsOnARawEntrysPortClaimsNothingAndIsNotJudgedForSharing) {
  const EntryPlan plan = PlanOf({"502;0;1;" + kA + ";;", "502;0;1;" + kB + ",modbus-tcp,units=1-10;;"});
  EXPECT_FALSE(plan[2].claims_port);
  EXPECT_FALSE(plan[2].joins_port);
  EXPECT_FALSE(plan[2].claims_device);
  // Stays empty although the entry got nothing, so an empty port_refused alone does not mean that
  // an entry may use its port.
  EXPECT_EQ(plan[2].port_refused, std::nullopt);
  EXPECT_TRUE(plan.gateway_ports.empty());
}

}  // namespace
}  // namespace ostrel
