#include "entry_statuses.h"

#include "platform/native_text.h"

#include <utility>

namespace ostrel {

std::string Summary(const Endpoints& raw, const ModbusGateways& gateways, std::size_t clients) {
  EndpointCensus census = raw.Count();
  census += gateways.Count();
  return SummaryLine(census, clients);
}

std::vector<EntryStatus> EntryStatuses(const EntryTable& table, const Endpoints& raw,
                                                const ModbusGateways& gateways) {
  std::vector<EntryStatus> statuses;
  for (std::int32_t k = 1; k <= table.EntryCount(); ++k) {
    const TSootv& entry = table[k];
    EntryStatus status;
    status.entry = k;
    // The channel carries UTF-8; the table may be in the system's code page.
    status.line = platform::ToUtf8(table.LineOf(k));
    status.incoming_port = entry.IncomingPort;
    status.kind = entry.Kind;
    status.target = entry.Kind == ekComPort ? platform::ToUtf8(entry.ComPortName) : std::to_string(entry.TcpPort);
    status.listener.port = static_cast<std::uint16_t>(entry.IncomingPort);
    // Neither knows the entry before the table is applied, nor once closed.
    if (!gateways.FillStatus(k, status) && !raw.FillStatus(k, status)) break;
    statuses.push_back(std::move(status));
  }
  return statuses;
}

}  // namespace ostrel
