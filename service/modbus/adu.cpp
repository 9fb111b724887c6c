#include "modbus/adu.h"

#include "modbus/crc16.h"

namespace ostrel::modbus {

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
