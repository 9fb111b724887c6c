#include "line_trace.h"

#include "modbus/routed_session.h"

#include <chrono>

namespace ostrel {

namespace {

std::uint32_t Microseconds(modbus::Clock::duration d) {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

}  // namespace

void LineTrace::Transaction(const modbus::TracedTransaction& record, const trace::Endpoint& master) {
  // The masters of a line's entries are told apart by their listeners'
  // ports, or on a port shared by unit ids by the entry's own group.
  auto port = static_cast<std::uint16_t>(record.group);
  std::int32_t entry = entries_.empty() ? 0 : entries_.front();
  // A group of the table before a reload names no entry of this one.
  if (const auto routed = modbus::RoutedEntryOf(record.group); routed && *routed <= table_.EntryCount()) {
    entry = *routed;
    port = static_cast<std::uint16_t>(table_[entry].IncomingPort);
  } else {
    for (const std::int32_t k : entries_) {
      if (table_[k].IncomingPort == port) entry = k;
    }
  }
  trace::Transaction body;
  body.framing = record.mode == ModbusMode::kTcp ? ModbusMode::kTcp : ModbusMode::kRtu;
  body.master = master;
  body.transaction_id = record.transaction;
  body.unit = record.unit;
  body.request.assign(record.request.begin(), record.request.end());
  body.answer.assign(record.answer.begin(), record.answer.end());
  body.queued_us = Microseconds(record.queued);
  body.line_us = Microseconds(record.line);
  body.retries = record.retries;
  body.outcome = record.outcome;
  // When the request came in, on the wall clock.
  const auto ago = std::chrono::duration_cast<std::chrono::microseconds>(modbus::Clock::now() - record.received);
  hub_.Publish({tracing::TraceHub::NowUs() - ago.count(), static_cast<std::uint32_t>(entry), port, std::move(body)});
}

void LineTrace::Line(trace::LineNoteKind what, std::span<const std::uint8_t> bytes) {
  for (const std::int32_t k : entries_) {
    hub_.Publish({0, static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(table_[k].IncomingPort),
                  trace::LineNote{what, trace::Bytes(bytes.begin(), bytes.end())}});
  }
}

}  // namespace ostrel
