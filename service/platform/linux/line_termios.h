// What a serial entry's line settings become on Linux: the terminal's
// frame and flow control, its control lines and the driver's RS-485 mode.
// Pure builders, so that what the kernel is asked can be checked on any
// machine; serial_device.cpp hands their results to the device. The rate
// goes through line_rate.h, since it needs the kernel's own termios2.
#pragma once

#include "line_settings.h"

#include <linux/serial.h>
#include <termios.h>

namespace ostrel::platform {

// Sets data bits, parity, stop bits and flow control on a raw terminal
// state, leaving its rate alone.
void SetLineFrame(const LineSettings& line, termios& tio);

// The terminal bits that SetLineFrame decides and a driver may refuse.
tcflag_t FrameBits(const termios& tio);

// The control lines to raise and to drop (TIOCM_* masks). A line that a
// driver mode keys (RTS under rs485) is in neither. Only the levels the
// settings name must hold; RTS raised for rtscts is the driver's to keep.
struct ControlLines {
  int raise = 0;
  int drop = 0;
  int named = 0;  // the part of raise that dtr=on and rts=on ask for
};
ControlLines ControlLinesFor(const LineSettings& line);

// The driver's RS-485 mode: enabled with RTS on send for rs485, else off.
serial_rs485 Rs485For(const LineSettings& line);

}  // namespace ostrel::platform
