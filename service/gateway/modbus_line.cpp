#include "modbus_line.h"

#include "log/log_lines.h"
#include "modbus_bytes.h"

#include <chrono>

namespace ostrel {

namespace {

// What the device itself is set to, without the gateway's options.
LineSettings SerialPart(LineSettings line) {
  line = LinePart(std::move(line));
  const LineSettings defaults;
  line.modbus = defaults.modbus;
  line.modbus_timeout_ms = defaults.modbus_timeout_ms;
  line.modbus_broadcast = defaults.modbus_broadcast;
  line.modbus_silence_ms = defaults.modbus_silence_ms;
  line.modbus_guard_ms = defaults.modbus_guard_ms;
  line.modbus_retries = defaults.modbus_retries;
  line.modbus_quarantine = defaults.modbus_quarantine;
  return line;
}

}  // namespace

// Entries of both modes share a line; everything else about it they must
// agree on.
bool AgreeOnLine(LineSettings a, const LineSettings& b) {
  a.modbus = b.modbus;
  return LinePart(std::move(a)) == LinePart(b);
}

modbus::GatewaySettings GatewaySettingsOf(const LineSettings& line) {
  modbus::GatewaySettings settings;
  settings.timing.baud = line.baud;
  // Start bit, data bits, parity bit, stop bits: 1.5 stop bits are set as 2.
  settings.timing.bits_per_char =
      1 + static_cast<unsigned>(line.data_bits) + (line.parity == Parity::kNone ? 0 : 1) +
      static_cast<unsigned>(line.stop_bits);
  settings.timeout = std::chrono::milliseconds(line.modbus_timeout_ms);
  settings.silence_floor = std::chrono::milliseconds(line.modbus_silence_ms);
  settings.broadcast = line.modbus_broadcast;
  settings.guard = std::chrono::milliseconds(line.modbus_guard_ms);
  settings.retries = line.modbus_retries;
  settings.quarantine = line.modbus_quarantine;
  return settings;
}

ModbusLine::ModbusLine(asio::io_context& io, const ServiceLog& log, const std::string& name,
                       const LineSettings& line, tracing::TraceHub* hub, const EntryTable* table)
    : LoggedSerialEvents(log, name),
      settings_(line),
      port_(std::make_shared<io::ComPort>(io, name, line, *this)),
      device_settings_(line),
      gateway_(io, GatewaySettingsOf(line), [this](std::span<const std::uint8_t> frame) {
        // A request written while the device is away is lost, and its
        // client learns of it as of a slave that did not answer.
        port_->Write(ChunkOf(frame));
      }, &io::SendBudget::Service(), [this](std::uint8_t unit, bool started) {
        log_.WriteLog(log_lines::UnitQuarantined(name_, unit, started));
      }) {
  if (hub != nullptr && table != nullptr) {
    trace_ = std::make_unique<LineTrace>(*hub, *table, entries_);
    gateway_.TraceTo(trace_.get());
  }
}

ModbusLine::~ModbusLine() {
  // The line's sessions still leave it after this; the trace goes first.
  gateway_.TraceTo(nullptr);
  port_->Free();
}

void ModbusLine::ChangeSettings(const std::string& name, const LineSettings& line) {
  name_ = name;
  settings_ = line;
  gateway_.ChangeSettings(GatewaySettingsOf(line), [this, line] {
    // Only the gateway's options may have changed: the device runs on as it is.
    if (SerialPart(line) == SerialPart(device_settings_)) return;
    device_settings_ = line;
    port_->ChangeSettings(line);
  });
}

void ModbusLine::WaitForDevice(const std::error_code& ec) {
  history_.Missing(ec);
  gateway_.LineDown();
  port_->OpenWhenItAppears();
}

void ModbusLine::Received(io::Chunk chunk, io::ChunkDelivery&) { gateway_.LineBytes(ModbusBytes(chunk)); }

void ModbusLine::Lost(const std::error_code& ec) {
  LoggedSerialEvents::Lost(ec);
  gateway_.LineDown();
}

void ModbusLine::SettingsRefused(const std::exception& e) {
  LoggedSerialEvents::SettingsRefused(e);
  gateway_.LineDown();
}

void ModbusLine::Reopened() {
  LoggedSerialEvents::Reopened();
  gateway_.LineUp();
}

}  // namespace ostrel
