#include "modbus/adu.h"

#include "modbus/crc16.h"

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

void AppendRtuFrame(std::vector<std::uint8_t>& out, std::uint8_t address, std::span<const std::uint8_t> pdu) {
  const std::size_t start = out.size();
  out.push_back(address);
  out.insert(out.end(), pdu.begin(), pdu.end());
  const std::uint16_t crc = Crc16(std::span(out).subspan(start));
  out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  out.push_back(static_cast<std::uint8_t>(crc >> 8));
}

void AppendTcpFrame(std::vector<std::uint8_t>& out, std::uint16_t transaction, std::uint8_t unit,
                    std::span<const std::uint8_t> pdu) {
  const std::size_t length = pdu.size() + 1;
  out.push_back(static_cast<std::uint8_t>(transaction >> 8));
  out.push_back(static_cast<std::uint8_t>(transaction & 0xFF));
  out.push_back(0);
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length & 0xFF));
  out.push_back(unit);
  out.insert(out.end(), pdu.begin(), pdu.end());
}

}  // namespace ostrel::modbus
