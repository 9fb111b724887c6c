#include "line_termios.h"

#include <sys/ioctl.h>

namespace ostrel::platform {

namespace {

tcflag_t SizeBits(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

tcflag_t ParityBits(Parity parity) {
  switch (parity) {
    case Parity::kEven: return PARENB;
    case Parity::kOdd: return PARENB | PARODD;
    // Stick parity: the bit is always 1 (mark) or always 0 (space).
    case Parity::kMark: return PARENB | CMSPAR | PARODD;
    case Parity::kSpace: return PARENB | CMSPAR;
    case Parity::kNone: break;
  }
  return 0;
}

constexpr tcflag_t kFrameCflag = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
constexpr tcflag_t kFlowIflag = IXON | IXOFF | IXANY;
constexpr cc_t kXon = 17;
constexpr cc_t kXoff = 19;

}  // namespace

void SetLineFrame(const LineSettings& line, termios& tio) {
  tio.c_cflag &= ~kFrameCflag;
  // With 5 data bits, CSTOPB gives 1.5 stop bits on the wire.
  tio.c_cflag |= SizeBits(line.data_bits) | ParityBits(line.parity) | (line.stop_bits == 2 ? CSTOPB : 0) |
                 (line.rtscts ? CRTSCTS : 0) | CLOCAL | CREAD;
  // A received byte with a parity error is passed on as it came: the relay
  // is transparent, and the protocol's own check (a Modbus CRC) judges it.
  tio.c_iflag &= ~(kFlowIflag | INPCK | IGNPAR | PARMRK);
  if (line.xonxoff) tio.c_iflag |= IXON | IXOFF;
  tio.c_cc[VSTART] = kXon;
  tio.c_cc[VSTOP] = kXoff;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
}

tcflag_t FrameBits(const termios& tio) { return tio.c_cflag & kFrameCflag; }

ControlLines ControlLinesFor(const LineSettings& line) {
  ControlLines lines;
  (line.dtr ? lines.raise : lines.drop) |= TIOCM_DTR;
  // Under rtscts RTS says we can take data, so it starts raised and the
  // driver drops it when our side is full; under rs485 the driver keys it.
  if (line.rtscts) {
    lines.raise |= TIOCM_RTS;
  } else if (!line.rs485) {
    (line.rts ? lines.raise : lines.drop) |= TIOCM_RTS;
  }
  lines.named = (line.dtr ? TIOCM_DTR : 0) | (line.rts ? TIOCM_RTS : 0);
  return lines;
}

serial_rs485 Rs485For(const LineSettings& line) {
  serial_rs485 rs485{};
  if (!line.rs485) return rs485;
  rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  rs485.delay_rts_before_send = line.rs485_before_ms;
  rs485.delay_rts_after_send = line.rs485_after_ms;
  return rs485;
}

}  // namespace ostrel::platform
