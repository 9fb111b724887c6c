#include "comm_state.h"

#include "platform/line_setting_refused.h"

namespace ostrel::platform {

namespace {

std::uint8_t ParityCode(Parity parity) {
  switch (parity) {
    case Parity::kOdd: return comm::kOddParity;
    case Parity::kEven: return comm::kEvenParity;
    case Parity::kMark: return comm::kMarkParity;
    case Parity::kSpace: return comm::kSpaceParity;
    case Parity::kNone: break;
  }
  return comm::kNoParity;
}

}  // namespace

CommState CommStateFor(const LineSettings& line) {
  // The driver keys the transmitter with RTS and knows no delays around it.
  if (line.rs485 && (line.rs485_before_ms != 0 || line.rs485_after_ms != 0)) {
    throw LineSettingRefused(LineSettingRefused::Setting::kRs485Delays, {});
  }
  CommState state;
  state.baud_rate = line.baud;
  state.byte_size = static_cast<std::uint8_t>(line.data_bits);
  state.parity = ParityCode(line.parity);
  // Windows takes two stop bits with 5 data bits only as one and a half.
  state.stop_bits = line.stop_bits == 1 ? comm::kOneStopBit
                    : line.data_bits == 5 ? comm::kOne5StopBits
                                          : comm::kTwoStopBits;
  state.check_parity = line.parity != Parity::kNone;
  state.cts_flow = line.rtscts;
  state.out_x = line.xonxoff;
  state.in_x = line.xonxoff;
  state.dtr_control = line.dtr ? comm::kDtrEnable : comm::kDtrDisable;
  state.rts_control = line.rs485    ? comm::kRtsToggle
                      : line.rtscts ? comm::kRtsHandshake
                      : line.rts    ? comm::kRtsEnable
                                    : comm::kRtsDisable;
  return state;
}

}  // namespace ostrel::platform
