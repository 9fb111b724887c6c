// What a gateway line tells the trace, as the trace's events: each
// transaction under the entry whose listener its master came through, the
// line's stray bytes under every entry that shares the line.
#pragma once

#include "entries/entry_table.h"
#include "modbus/gateway_line.h"
#include "tracing/trace_hub.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ostrel {

class LineTrace final : public modbus::LineTraceSink {
 public:
  // entries: those that use the line, kept by its owner.
  LineTrace(tracing::TraceHub& hub, const EntryTable& table, const std::vector<std::int32_t>& entries)
      : hub_(hub), table_(table), entries_(entries) {}

  bool Tracing() const override { return hub_.Active(); }
  void Transaction(const modbus::TracedTransaction& record, const trace::Endpoint& master) override;
  void Line(trace::LineNoteKind what, std::span<const std::uint8_t> bytes) override;

 private:
  tracing::TraceHub& hub_;
  const EntryTable& table_;
  const std::vector<std::int32_t>& entries_;
};

}  // namespace ostrel
