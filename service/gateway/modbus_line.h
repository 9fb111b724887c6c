// One serial device run as a gateway line: the device, the scheduler of
// its transactions (modbus::GatewayLine) and the entries that share it.
#pragma once

#include "entries/endpoint_events.h"
#include "io/chunk.h"
#include "io/com_port.h"
#include "line_settings.h"
#include "log/service_log.h"
#include "modbus/gateway_line.h"
#include "platform/fine_timers.h"
#include "line_trace.h"

#include <asio/io_context.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel {

// The gateway's view of a line's settings.
modbus::GatewaySettings GatewaySettingsOf(const LineSettings& line);

// One serial device run as a gateway line, and the entries that use it.
class ModbusLine final : public LoggedSerialEvents {
 public:
  // name is the device's name in the entry that opened it.
  // hub, when given, hears of its transactions while someone traces.
  ModbusLine(asio::io_context& io, const ServiceLog& log, const std::string& name,
             const LineSettings& line, tracing::TraceHub* hub = nullptr, const EntryTable* table = nullptr);
  ~ModbusLine();
  ModbusLine(const ModbusLine&) = delete;
  ModbusLine& operator=(const ModbusLine&) = delete;

  // Throws as io::ComPort::Open.
  void Open() {
    port_->Open();
    gateway_.LineUp();
  }
  // The device was not there to open: the line fails its requests at once
  // and opens the device when it appears.
  void WaitForDevice(const std::error_code& ec);
  const LineSettings& Settings() const { return settings_; }
  const io::ComPort& Port() const { return *port_; }
  modbus::GatewayLine& Gateway() { return gateway_; }
  const modbus::GatewayLine& Gateway() const { return gateway_; }
  std::span<const std::int32_t> Entries() const { return entries_; }

 private:
  friend class ModbusGateways;

  void Received(io::Chunk chunk, io::ChunkDelivery& delivery) override;
  // The line is down while its device is: requests fail at once.
  void Lost(const std::error_code& ec) override;
  void Reopened() override;
  // The device did not take the settings of a reload: it is closed and
  // retried at them, as a lost one.
  void SettingsRefused(const std::exception& e) override;

  // Runs at line once the transaction in flight is over; the device takes
  // it then, after what was written has gone out. Clients, queue and
  // counters stay.
  void ChangeSettings(const std::string& name, const LineSettings& line);

  LineSettings settings_;
  std::shared_ptr<io::ComPort> port_;
  // What the device was last told to run at, which settings_ may be ahead of.
  LineSettings device_settings_;
  // The line's silence is timed in milliseconds.
  platform::FineTimers fine_timers_;
  modbus::GatewayLine gateway_;
  std::vector<std::int32_t> entries_;
  std::unique_ptr<LineTrace> trace_;
};

// Entries of both modes share a line; everything else about the line itself
// they must agree on. Their listeners and write rules are each their own.
bool AgreeOnLine(LineSettings a, const LineSettings& b);

}  // namespace ostrel
