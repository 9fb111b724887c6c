#include "modbus/functions.h"

namespace ostrel::modbus {

bool IsWriteOnlyFunction(std::uint8_t function) {
  switch (function) {
    case 5:   // write single coil
    case 6:   // write single register
    case 15:  // write multiple coils
    case 16:  // write multiple registers
    case 21:  // write file record
    case 22:  // mask write register
      return true;
    default:
      return false;
  }
}

bool IsRead(std::span<const std::uint8_t> pdu) {
  if (pdu.empty()) return false;
  switch (pdu[0]) {
    case 1: case 2: case 3: case 4: case 7: case 11: case 12: case 17: case 20: case 24:
      return true;
    case 8:  // the echo of diagnostics; other sub-functions change the slave's state
      return pdu.size() >= 3 && pdu[1] == 0 && pdu[2] == 0;
    case 43:
      return pdu.size() >= 2 && pdu[1] == 14;
    default:
      return false;
  }
}

}  // namespace ostrel::modbus
