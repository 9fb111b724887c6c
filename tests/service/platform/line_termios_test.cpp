// Data bits and parity cannot be read back over a pseudo-terminal, whose
// driver forces 8N: they are checked here, where the settings become the
// terminal's state.
#include "platform/linux/line_termios.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <ostream>
#include <string>

namespace ostrel::platform {
namespace {

struct FrameCase {
  std::string name;
  LineSettings line;
  // Compared whole with FrameBits, so a flag that should have been cleared fails the case just as
  // a missing one does.
  tcflag_t cflag;  // the frame and flow bits
  tcflag_t iflag;  // IXON and IXOFF
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class LineFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(LineFrameTest, BecomesTheseTerminalBits) {
  // Start from a state holding every bit the frame decides, so that a bit
  // left over shows.
  termios tio{};
  ::cfmakeraw(&tio);
  // CSIZE is the mask of the size field and has the same bits as CS8. A shorter size such as CS7
  // comes out right only if the field is cleared before the new size is set.
  tio.c_cflag |= CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  tio.c_iflag |= IXON | IXOFF | IXANY | INPCK;
  ::cfsetospeed(&tio, B57600);
  SetLineFrame(GetParam().line, tio);
  EXPECT_EQ(FrameBits(tio), GetParam().cflag);
  // No case expects IXANY or INPCK, yet both were set above: they must be cleared even with
  // software flow control or a parity.
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | INPCK), GetParam().iflag);
  // The state began zeroed and cfmakeraw sets neither flag, so SetLineFrame has to add them. CREAD
  // enables the receiver and CLOCAL makes the terminal ignore the modem status lines.
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  // The rate is not the frame's business.
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B57600));
  EXPECT_EQ(tio.c_cc[VMIN], 1);
  // 17 and 19 are the XON and XOFF characters. They are expected in every case, with software flow
  // control or without.
  EXPECT_EQ(tio.c_cc[VSTART], 17);
  EXPECT_EQ(tio.c_cc[VSTOP], 19);
}

// With CMSPAR set, PARODD chooses mark when set and space when clear, instead of odd and even.
// CSTOPB stands for both two stop bits and, with CS5, one and a half.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineFrameTest,
    ::testing::Values(
        FrameCase{"Default8N1", {}, CS8, 0},
        FrameCase{"Even7", {.parity = Parity::kEven, .data_bits = 7}, CS7 | PARENB, 0},
        FrameCase{"Odd8", {.parity = Parity::kOdd}, CS8 | PARENB | PARODD, 0},
        FrameCase{"Mark", {.parity = Parity::kMark}, CS8 | PARENB | PARODD | CMSPAR, 0},
        FrameCase{"Space", {.parity = Parity::kSpace}, CS8 | PARENB | CMSPAR, 0},
        FrameCase{"TwoStopBits", {.stop_bits = 2}, CS8 | CSTOPB, 0},
        FrameCase{"FiveBitsOneAndAHalfStop", {.data_bits = 5, .stop_bits = 2}, CS5 | CSTOPB, 0},
        FrameCase{"SixBits", {.data_bits = 6}, CS6, 0},
        FrameCase{"HardwareFlow", {.rtscts = true}, CS8 | CRTSCTS, 0},
        FrameCase{"SoftwareFlow", {.xonxoff = true}, CS8, IXON | IXOFF},
        FrameCase{"ModbusDefault", {.baud = 19200, .parity = Parity::kEven}, CS8 | PARENB, 0},
        FrameCase{"Rs485KeepsFrame", {.parity = Parity::kOdd, .stop_bits = 2, .rs485 = true},
                  CS8 | PARENB | PARODD | CSTOPB, 0}),
    [](const auto& info) { return info.param.name; });

struct ControlCase {
  std::string name;
  LineSettings line;
  // raise and drop are masks of TIOCM bits. A line in neither is left alone, as RTS is under
  // rs485.
  int raise;
  int drop;
  // The lines the settings turn on by dtr or rts. RTS raised because of rtscts is not among them.
  int named;
};
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlLinesTest : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlLinesTest, RaisesAndDropsTheseLines) {
  const ControlLines lines = ControlLinesFor(GetParam().line);
  EXPECT_EQ(lines.raise, GetParam().raise);
  EXPECT_EQ(lines.drop, GetParam().drop);
  EXPECT_EQ(lines.named, GetParam().named);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlLinesTest,
    ::testing::Values(ControlCase{"DefaultBothDropped", {}, 0, TIOCM_DTR | TIOCM_RTS, 0},
                      ControlCase{"DtrOn", {.dtr = true}, TIOCM_DTR, TIOCM_RTS, TIOCM_DTR},
                      ControlCase{"RtsOn", {.rts = true}, TIOCM_RTS, TIOCM_DTR, TIOCM_RTS},
                      ControlCase{"BothOn", {.dtr = true, .rts = true}, TIOCM_DTR | TIOCM_RTS, 0,
                                  TIOCM_DTR | TIOCM_RTS},
                      // Ready to take data until the driver says otherwise.
                      ControlCase{"HardwareFlowRaisesRts", {.rtscts = true}, TIOCM_RTS, TIOCM_DTR, 0},
                      // The driver keys RTS around each send.
                      ControlCase{"Rs485LeavesRts", {.dtr = true, .rs485 = true}, TIOCM_DTR, 0, TIOCM_DTR}),
    [](const auto& info) { return info.param.name; });

TEST(Rs485For, OnWithRtsOnSendAndItsDelays) {
  const serial_rs485 on = Rs485For({.rs485 = true, .rs485_before_ms = 2, .rs485_after_ms = 7});
  // The flags are compared exactly, so SER_RS485_RTS_AFTER_SEND set by mistake would fail here.
  EXPECT_EQ(on.flags, static_cast<__u32>(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND));
  // The two delays differ, 2 and 7, so that a swap between them shows.
  EXPECT_EQ(on.delay_rts_before_send, 2u);
  EXPECT_EQ(on.delay_rts_after_send, 7u);
  // Without rs485 the structure must come out with its enable bit clear, which is what switches
  // the mode off in the driver.
  const serial_rs485 off = Rs485For({});
  EXPECT_EQ(off.flags, 0u);
  EXPECT_EQ(off.delay_rts_before_send, 0u);
  EXPECT_EQ(off.delay_rts_after_send, 0u);
}

}  // namespace
}  // namespace ostrel::platform
