// Cuts Modbus TCP requests out of a client's stream by their MBAP header.
// A header that breaks the protocol leaves no way to find the next one, so
// it ends the client.
#pragma once

#include "modbus/byte_window.h"

#include <cstdint>
#include <span>

namespace ostrel::modbus {

class MbapFramer {
 public:
  enum class Status {
    kFrame,        // Transaction(), Unit() and Pdu() hold the next request
    kNeedMore,
    kBadProtocol,  // a protocol id other than 0
    kBadLength,    // a length field below 2 or above 254
  };

  void Append(std::span<const std::uint8_t> bytes);
  // Frames the next request; it stays valid until the next call.
  Status Next();

  std::uint16_t Transaction() const { return transaction_; }
  std::uint8_t Unit() const { return unit_; }
  std::span<const std::uint8_t> Pdu() const { return pdu_; }
  std::size_t Buffered() const { return window_.Size(); }

 private:
  ByteWindow window_;
  std::size_t pending_consume_ = 0;
  std::uint16_t transaction_ = 0;
  std::uint8_t unit_ = 0;
  std::span<const std::uint8_t> pdu_;
};

}  // namespace ostrel::modbus
