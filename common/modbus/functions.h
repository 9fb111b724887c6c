// What a Modbus request does to its slave, from its function code alone:
// the gateway decides by it whether a request may be asked again and may go
// out as a broadcast, and the trace which requests are writes.
#pragma once

#include <cstdint>
#include <span>

namespace ostrel::modbus {

// Function codes that only write, which a slave may take as a broadcast.
bool IsWriteOnlyFunction(std::uint8_t function);

// Requests that only read (FC 1-4, 7, 11, 12, 17, 20, 24, 43/14, 8/00): asking
// one twice does no harm. pdu starts with the function code.
bool IsRead(std::span<const std::uint8_t> pdu);

}  // namespace ostrel::modbus
