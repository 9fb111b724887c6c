// What the settings become in the Windows device control block: data bits
// and parity included, which no port under Wine can show.
#include "platform/windows/comm_state.h"

#include "platform/line_setting_refused.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::platform {
namespace {

struct CommCase {
  std::string name;
  // Settings a case leaves out keep their defaults, which the first case pins down as 9600 baud, 8
  // data bits, no parity and one stop bit.
  LineSettings line;
  CommState state;
};
void PrintTo(const CommCase& c, std::ostream* os) { *os << c.name; }

class CommStateTest : public ::testing::TestWithParam<CommCase> {};

TEST_P(CommStateTest, FillsTheControlBlock) { EXPECT_EQ(CommStateFor(GetParam().line), GetParam().state); }

using namespace comm;

// The expected states are positional. After rate, data bits, parity and stop bits comes a flag
// that is true in the cases with a parity, then one that follows rtscts, two that follow xonxoff,
// and last the DTR and RTS modes. Two stop bits depend on the data bits: 7 bits give kTwoStopBits,
// 5 bits give kOne5StopBits. The RTS mode is a handshake under rtscts and a toggle under rs485.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommStateTest,
    ::testing::Values(
        CommCase{"Default", {}, {9600, 8, kNoParity, kOneStopBit, false, false, false, false, kDtrDisable, kRtsDisable}},
        CommCase{"ModbusDefault",
                 {.baud = 19200, .parity = Parity::kEven},
                 {19200, 8, kEvenParity, kOneStopBit, true, false, false, false, kDtrDisable, kRtsDisable}},
        CommCase{"Odd7TwoStop",
                 {.baud = 1200, .parity = Parity::kOdd, .data_bits = 7, .stop_bits = 2},
                 {1200, 7, kOddParity, kTwoStopBits, true, false, false, false, kDtrDisable, kRtsDisable}},
        CommCase{"MarkAndSpace",
                 {.parity = Parity::kMark},
                 {9600, 8, kMarkParity, kOneStopBit, true, false, false, false, kDtrDisable, kRtsDisable}},
        CommCase{"Space",
                 {.parity = Parity::kSpace, .data_bits = 6},
                 {9600, 6, kSpaceParity, kOneStopBit, true, false, false, false, kDtrDisable, kRtsDisable}},
        CommCase{"FiveBitsTwoStopIsOneAndAHalf",
                 {.baud = 110, .data_bits = 5, .stop_bits = 2},
                 {110, 5, kNoParity, kOne5StopBits, false, false, false, false, kDtrDisable, kRtsDisable}},
        CommCase{"RateOffTheClassicList",
                 {.baud = 250000},
                 {250000, 8, kNoParity, kOneStopBit, false, false, false, false, kDtrDisable, kRtsDisable}},
        CommCase{"HardwareFlow",
                 {.rtscts = true},
                 {9600, 8, kNoParity, kOneStopBit, false, true, false, false, kDtrDisable, kRtsHandshake}},
        CommCase{"SoftwareFlow",
                 {.xonxoff = true},
                 {9600, 8, kNoParity, kOneStopBit, false, false, true, true, kDtrDisable, kRtsDisable}},
        CommCase{"ControlLinesOn",
                 {.dtr = true, .rts = true},
                 {9600, 8, kNoParity, kOneStopBit, false, false, false, false, kDtrEnable, kRtsEnable}},
        CommCase{"Rs485Toggles",
                 {.dtr = true, .rs485 = true},
                 {9600, 8, kNoParity, kOneStopBit, false, false, false, false, kDtrEnable, kRtsToggle}}),
    [](const auto& info) { return info.param.name; });

TEST(CommStateFor, RefusesDelaysAroundAnRs485Send) {
  // One pair sets only the delay before and the other only the delay after, so either one alone
  // has to be refused.
  for (const auto& [before, after] : {std::pair{1u, 0u}, std::pair{0u, 5u}}) {
    try {
      CommStateFor({.rs485 = true, .rs485_before_ms = before, .rs485_after_ms = after});
      // Reached only when nothing was thrown. ADD_FAILURE does not leave the test, so the second
      // pair is still tried.
      ADD_FAILURE() << before << ":" << after << " taken";
    } catch (const LineSettingRefused& e) {
      EXPECT_EQ(e.setting(), LineSettingRefused::Setting::kRs485Delays);
    }
  }
}

struct RateCase {
  std::uint32_t requested;
  std::uint32_t actual;
  bool within;
};

TEST(RateWithinTolerance, AllowsTwoPercentEitherWay) {
  // Two percent of 9600 is 192, so 9408 and 9792 are the last rates accepted and 9407 and 9793 the
  // first refused. For 250000 the margin is 5000. The rows with 4294967295, the largest 32-bit
  // value, catch arithmetic that wraps when a rate is multiplied in 32 bits. For a request of 1
  // the margin is 0.02, so 0 is outside it.
  for (const RateCase& c : {RateCase{9600, 9600, true}, RateCase{9600, 9792, true}, RateCase{9600, 9793, false},
                            RateCase{9600, 9408, true}, RateCase{9600, 9407, false},
                            RateCase{250000, 245000, true}, RateCase{250000, 244999, false},
                            RateCase{4294967295u, 4294967295u, true}, RateCase{4294967295u, 0, false},
                            RateCase{1, 0, false}}) {
    EXPECT_EQ(RateWithinTolerance(c.requested, c.actual), c.within) << c.requested << " " << c.actual;
  }
}

}  // namespace
}  // namespace ostrel::platform
