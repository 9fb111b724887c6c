// Which port the monitor traces for a row, and whether it is a gateway's.
#include "monitor_target.h"

#include "operator_texts.h"

#include <gtest/gtest.h>

namespace ostrel::test {
using namespace configurator;
namespace {

const std::string kSerial(operator_texts::kKindSerial);
const std::string kTcp(operator_texts::kKindTcp);

TEST(MonitorTargetTest, ThePortAndTheKindComeFromTheRow) {
  struct Case {
    std::string port, kind, target;
    std::optional<MonitorTarget> expected;
  };
  for (const auto& c : std::vector<Case>{
           {"502", kSerial, "/dev/ttyUSB0,19200E81,modbus-tcp", MonitorTarget{1, 502, true}},
           {"4001", kSerial, "COM3,9600,modbus-rtu", MonitorTarget{1, 4001, true}},
           {"4002", kSerial, "/dev/ttyS0,9600", MonitorTarget{1, 4002, false}},
           // A Target that does not parse runs no gateway.
           {"4003", kSerial, "COM3,modbus-tcp,bogus", MonitorTarget{1, 4003, false}},
           // The Target of a TCP entry is its server port, never a gateway.
           {"4004", kTcp, "5004", MonitorTarget{1, 4004, false}},
           {"65535", "", "5004", MonitorTarget{1, 65535, false}},
           {"", kSerial, "COM3", std::nullopt},
           {"0", kTcp, "5004", std::nullopt},
           {"65536", kTcp, "5004", std::nullopt},
           {"4001 ", kTcp, "5004", std::nullopt},
           {"-1", kTcp, "5004", std::nullopt},
       }) {
    GridDocument document;
    document.SetCell(1, 1, c.port);
    document.SetCell(3, 1, c.kind);
    document.SetCell(4, 1, c.target);
    EXPECT_EQ(MonitorTargetOf(document, 1), c.expected) << c.port << " " << c.kind << " " << c.target;
  }
}

TEST(MonitorTargetTest, TheHeaderRowAndRowsPastTheEndHaveNone) {
  GridDocument document;
  document.SetCell(1, 1, "502");
  EXPECT_TRUE(MonitorTargetOf(document, 1));
  EXPECT_FALSE(MonitorTargetOf(document, 0));
  EXPECT_FALSE(MonitorTargetOf(document, document.RowCount()));
}

}  // namespace
}  // namespace ostrel::test
