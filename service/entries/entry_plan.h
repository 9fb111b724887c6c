// What each entry of a table is, and who claims which port and which
// device, decided from the table alone before anything is opened. A start
// and a reload both apply the plan of the table they run; a reload keeps
// what is open already where the plan gives it to the same kind of entry.
//
// Each Target is parsed here, once: a serial entry's line settings, a TCP
// entry's port and the options of its two listeners. The claims, in table order:
//
//   port    the first entry whose incoming port it is; 0 is never claimed.
//   device  the first entry that would open it: a raw serial entry whose
//           Target parses, or a gateway entry that is first on its port or
//           joins it. A gateway entry refused on its port claims no device.
//
// Gateway entries of one mode share a port when every one of them has
// units= and their ranges do not overlap: the first claims it, the later
// ones join it. A later gateway entry on a gateway's port is refused when
// the two differ in mode, when one of them has units= and the other not,
// when its range overlaps one already served there, or when it asks the
// listener for other bind= or allow= than the first; its write rules are
// its own. Two gateway entries without units= never share a port, as before.
//
// A later entry on a claimed port or device finds it taken when the claimant
// holds it, and tries it itself when the claimant failed to open it.
#pragma once

#include "entries/entry_table.h"
#include "line_settings.h"
#include "listener_options.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

enum class EntryUse {
  kTcp,         // not a serial entry: relays between its listeners
  kRawSerial,   // relays between its listener and its serial port
  kGatewayRtu,  // a Modbus gateway entry, clients speaking RTU framing
  kGatewayTcp,  // a Modbus gateway entry, clients speaking MBAP framing
  kInvalid,     // a serial entry whose Target does not parse
};

// Why a gateway entry may not join the gateway's port it names.
enum class PortShareRefusal {
  kAlone,           // neither has units=: a gateway's port is its own
  kModeDiffers,     // the port's entries speak the other mode
  kUnitsMissing,    // units= on one of the two and not on the other
  kUnitsOverlap,    // an id of its range is served there already
  kListenerDiffers  // other bind= or allow= than the port's first entry
};

struct PortShareRefused {
  PortShareRefusal why;
  std::int32_t holder;  // the entry it meets: the first on the port, or the one whose range overlaps
  bool operator==(const PortShareRefused&) const = default;
};

struct PlannedEntry {
  EntryUse use = EntryUse::kTcp;
  // A serial entry's Target, parsed; the port is known even when invalid.
  SerialTarget target;
  // Why the Target does not parse; a TCP entry with it opens nothing.
  std::optional<LineSettingsError> invalid;
  // The rules of the incoming port and of a TCP entry's server side.
  ListenerOptions device_listener;
  ListenerOptions server_listener;
  // The key of a serial entry's device; empty for a TCP entry.
  std::string device;
  bool claims_port = false;
  bool claims_device = false;
  // A gateway entry on a port an earlier gateway entry claims: it serves its
  // unit ids there beside it, or it is refused, and why.
  bool joins_port = false;
  std::optional<PortShareRefused> port_refused;

  bool Gateway() const { return use == EntryUse::kGatewayRtu || use == EntryUse::kGatewayTcp; }
  bool RawSerial() const { return use == EntryUse::kRawSerial; }
};

struct EntryPlan {
  // Slot k for entry k; slot 0 stays empty.
  std::vector<PlannedEntry> entries;
  // The ports a gateway entry claims, and the devices each kind claims.
  std::set<std::int32_t> gateway_ports;
  std::set<std::string> gateway_devices;
  std::set<std::string> raw_devices;

  const PlannedEntry& operator[](std::int32_t k) const { return entries[static_cast<std::size_t>(k)]; }
};

EntryPlan PlanEntries(const EntryTable& table);

}  // namespace ostrel
