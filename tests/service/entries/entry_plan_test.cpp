#include "entries/entry_plan.h"

#include "entries/entry_table.h"
#include "platform/serial_device.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Devices that need not exist: a key is the path while nothing is there.
const std::string kA = "/nonexistent/ttyA";
const std::string kB = "/nonexistent/ttyB";

std::string Key(const std::string& name) { return platform::SerialDeviceKey(name); }

struct PlanCase {
  const char* name;
  std::vector<std::string> lines;
  // Per entry: what it is, whether it claims its port and its device.
  std::vector<EntryUse> uses;
  std::vector<bool> claims_port, claims_device;
  std::set<std::int32_t> gateway_ports;
  std::set<std::string> gateway_devices, raw_devices;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

EntryPlan PlanOf(const std::vector<std::string>& lines) {
  EntryTable table;
  for (const auto& line : lines) table.Append(ParseEntry(line), line);
  return PlanEntries(table);
}

class EntryPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(EntryPlanTest, SaysWhatEachEntryIsAndWhoClaimsWhat) {
  const PlanCase& c = GetParam();
  const EntryPlan plan = PlanOf(c.lines);
  ASSERT_EQ(plan.entries.size(), c.lines.size() + 1);
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const auto k = static_cast<std::int32_t>(i + 1);
    EXPECT_EQ(plan[k].use, c.uses[i]) << "entry " << k;
    EXPECT_EQ(plan[k].claims_port, c.claims_port[i]) << "entry " << k;
    EXPECT_EQ(plan[k].claims_device, c.claims_device[i]) << "entry " << k;
  }
  EXPECT_EQ(plan.gateway_ports, c.gateway_ports);
  EXPECT_EQ(plan.gateway_devices, c.gateway_devices);
  EXPECT_EQ(plan.raw_devices, c.raw_devices);
}

using enum EntryUse;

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

}  // namespace
}  // namespace ostrel
