// The two ways a request or an answer travels: the RTU frame (address, PDU,
// CRC) on the line and from RTU clients, and the TCP frame (the 7-byte MBAP
// header, then the PDU without the address) from Modbus TCP clients.
#pragma once

#include "modbus/functions.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel::modbus {

// The largest RTU frame: address, 253 bytes of PDU, CRC.
inline constexpr std::size_t kMaxRtuFrame = 256;
inline constexpr std::size_t kMaxPdu = 253;
inline constexpr std::size_t kMbapHeader = 7;

// Unit ids: 0 is the broadcast address, 1-247 are slaves, the rest reserved.
inline constexpr std::uint8_t kBroadcastUnit = 0;
inline constexpr std::uint8_t kHighestSlave = 247;

// Exception codes the gateway answers with itself.
inline constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
inline constexpr std::uint8_t kGatewayTargetFailed = 0x0B;
// A function the gateway does not pass: what a slave says of one it lacks.
inline constexpr std::uint8_t kIllegalFunction = 0x01;

inline constexpr std::uint8_t kExceptionBit = 0x80;

// Appends address, PDU and CRC to out.
void AppendRtuFrame(std::vector<std::uint8_t>& out, std::uint8_t address, std::span<const std::uint8_t> pdu);

// Appends the MBAP header (protocol id 0) and the PDU to out.
void AppendTcpFrame(std::vector<std::uint8_t>& out, std::uint16_t transaction, std::uint8_t unit,
                    std::span<const std::uint8_t> pdu);

}  // namespace ostrel::modbus
