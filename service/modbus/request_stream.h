// A client's byte stream cut into requests in its mode: RTU frames or
// Modbus TCP. Both the session of a port served by one line and that of a
// port whose unit ids several lines share frame their client's requests
// here, by the same rules.
#pragma once

#include "modbus/clock.h"
#include "modbus/line_scheduler.h"
#include "modbus/mbap_framer.h"
#include "modbus/rtu_request_framer.h"

#include <cstdint>
#include <optional>
#include <span>

namespace ostrel::modbus {

class RequestStream {
 public:
  enum class Status {
    kRequest,      // Transaction(), Unit() and Pdu() hold the next request
    kNeedMore,     // see Deadline()
    kGarbage,      // RTU bytes without a request, past the bound
    kBadProtocol,  // a Modbus TCP header with a protocol id other than 0
    kBadLength,    // a Modbus TCP header whose length no request can have
  };
  // Client bytes that framed no request since the last TakeUnframed: runs
  // of them, and their bytes.
  struct Unframed {
    std::uint64_t runs = 0;
    std::uint64_t bytes = 0;
  };

  explicit RequestStream(ModbusMode mode) : mode_(mode) {}

  ModbusMode Mode() const { return mode_; }
  void Append(std::span<const std::uint8_t> bytes, TimePoint now);
  // The bytes held waited for the line, not for the client.
  void RestartDeadline(TimePoint now) { rtu_.RestartDeadline(now); }
  // Frames the next request; it stays valid until the next call.
  Status Next(TimePoint now);
  // 0 for an RTU client, which has no transaction ids.
  std::uint16_t Transaction() const { return transaction_; }
  std::uint8_t Unit() const { return unit_; }
  std::span<const std::uint8_t> Pdu() const { return pdu_; }
  // When Next() drops the partial RTU request held now.
  std::optional<TimePoint> Deadline() const;
  Unframed TakeUnframed();

 private:
  ModbusMode mode_;
  RtuRequestFramer rtu_;
  MbapFramer tcp_;
  std::uint16_t transaction_ = 0;
  std::uint8_t unit_ = 0;
  std::span<const std::uint8_t> pdu_;
  std::uint64_t unframed_reported_ = 0;
  std::uint64_t discarded_reported_ = 0;
  // What a bad Modbus TCP header left: nothing after it frames.
  Unframed broken_;
};

}  // namespace ostrel::modbus
