/*
 * Checks how a Modbus request is classed as a read and as a write-only function. The two answers
 * are not opposites: a restart diagnostic, a user function or a request cut short is neither, and
 * no row is both.
 */
#include "modbus/functions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::modbus {
namespace {

struct Kind {
  std::string name;
  // Starts at the function code, without unit id or CRC: {3, 0, 0, 0, 1} reads one holding
  // register from address 0.
  std::vector<std::uint8_t> pdu;
  bool read;
  bool write_only;
};
void PrintTo(const Kind& c, std::ostream* os) { *os << c.name; }

class FunctionKind : public ::testing::TestWithParam<Kind> {};

TEST_P(FunctionKind, IsAReadOrNot) {
  const auto& c = GetParam();
  EXPECT_EQ(IsRead(c.pdu), c.read);
  // The emptiness check must come first, because the Empty row has no byte 0 to index; it yields
  // false there.
  EXPECT_EQ(!c.pdu.empty() && IsWriteOnlyFunction(c.pdu[0]), c.write_only);
}

// Codes 8 and 43 depend on the bytes that follow, which is why IsRead takes the whole request.
// Code 8 is a read with sub-function 0, 0 but not with 0, 1, and code 43 is one with 14 but not
// with 13. When those bytes are cut short, the answer is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, FunctionKind,
    ::testing::Values(Kind{"ReadCoils", {1, 0, 0, 0, 8}, true, false},
                      Kind{"ReadDiscreteInputs", {2, 0, 0, 0, 8}, true, false},
                      Kind{"ReadHoldingRegisters", {3, 0, 0, 0, 1}, true, false},
                      Kind{"ReadInputRegisters", {4, 0, 0, 0, 1}, true, false},
                      Kind{"WriteSingleCoil", {5, 0, 0, 0xff, 0}, false, true},
                      Kind{"WriteSingleRegister", {6, 0, 0, 0, 1}, false, true},
                      Kind{"ReadExceptionStatus", {7}, true, false},
                      Kind{"DiagnosticsEcho", {8, 0, 0, 0xa5, 0x37}, true, false},
                      Kind{"DiagnosticsRestart", {8, 0, 1, 0, 0}, false, false},
                      Kind{"DiagnosticsCutShort", {8, 0}, false, false},
                      Kind{"CommEventCounter", {11}, true, false},
                      Kind{"CommEventLog", {12}, true, false},
                      Kind{"WriteMultipleCoils", {15, 0, 0, 0, 1, 1, 1}, false, true},
                      Kind{"WriteMultipleRegisters", {16, 0, 0, 0, 1, 2, 0, 1}, false, true},
                      Kind{"ReportServerId", {17}, true, false},
                      Kind{"ReadFileRecord", {20, 7}, true, false},
                      Kind{"WriteFileRecord", {21, 9}, false, true},
                      Kind{"MaskWriteRegister", {22, 0, 4, 0, 0xf2, 0, 0x25}, false, true},
                      // It writes too, but its answer is a read's: never a broadcast.
                      Kind{"ReadWriteMultipleRegisters", {23, 0, 3, 0, 6, 0, 14, 0, 1, 2, 0, 1}, false, false},
                      Kind{"ReadFifoQueue", {24, 4, 0xde}, true, false},
                      Kind{"DeviceIdentification", {43, 14, 1, 0}, true, false},
                      Kind{"CanOpenReference", {43, 13, 0}, false, false},
                      Kind{"EncapsulatedCutShort", {43}, false, false},
                      Kind{"UserFunction", {65, 1}, false, false},
                      Kind{"Empty", {}, false, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::modbus
