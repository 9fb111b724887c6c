// What both kinds of endpoints say of the entries, joined for the host: the
// one summary line and each entry's status, in table order.
#pragma once

#include "entries/entry_table.h"
#include "entries/status_snapshot.h"
#include "gateway/modbus_gateways.h"
#include "relay/endpoints.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ostrel {

// "4 of 4 ports listening, 6 clients, serial: 2 open, 1 lost"; clients is
// the number of client connections.
std::string Summary(const Endpoints& raw, const ModbusGateways& gateways, std::size_t clients);
// The state of every entry the endpoints applied, in table order.
std::vector<EntryStatus> EntryStatuses(const EntryTable& table, const Endpoints& raw,
                                                const ModbusGateways& gateways);

}  // namespace ostrel
