// The keys of the status snapshot's JSON (`ostrel /status /json`), which
// the service writes and the command line's text, the metrics and the
// configurator read: each spelled once, so that no reader drifts from the
// writer. The snapshot's documented form is in docs/operating.md.
#pragma once

namespace ostrel::control::status_keys {

// The list is sorted by constant name, and each name is its text in camel case after a k:
// kCrcErrors is "crc_errors". Keeping to both makes a missing or doubled key easy to spot. As
// inline constexpr arrays, the keys may be included by many source files and still be one object
// each.
inline constexpr char kAddress[] = "address";
inline constexpr char kAllow[] = "allow";
inline constexpr char kBroadcasts[] = "broadcasts";
// Renaming a constant is harmless once everything compiles again; changing its text is not. A
// reader built with the old text looks for a key that the writer no longer sends.
inline constexpr char kBytesFrom[] = "bytes_from";
inline constexpr char kBytesFromClients[] = "bytes_from_clients";
inline constexpr char kBytesTo[] = "bytes_to";
inline constexpr char kBytesToClients[] = "bytes_to_clients";
inline constexpr char kClients[] = "clients";
inline constexpr char kClosedIdle[] = "closed_idle";
inline constexpr char kClosedNoLongerAdmitted[] = "closed_no_longer_admitted";
inline constexpr char kCrcErrors[] = "crc_errors";
inline constexpr char kDiscarded[] = "discarded";
inline constexpr char kDropped[] = "dropped";
// Differs from kEntry by its ending alone, and the compiler accepts either one, so a mix-up shows
// only when the JSON is read and the key is not there. The same goes for kUnit and kUnits.
inline constexpr char kEntries[] = "entries";
inline constexpr char kEntry[] = "entry";
inline constexpr char kExceptions[] = "exceptions";
inline constexpr char kFailedFast[] = "failed_fast";
inline constexpr char kGuarded[] = "guarded";
inline constexpr char kInQuarantine[] = "in_quarantine";
inline constexpr char kKind[] = "kind";
inline constexpr char kLastError[] = "last_error";
inline constexpr char kLine[] = "line";
inline constexpr char kListener[] = "listener";
inline constexpr char kMasterUnit[] = "master_unit";
inline constexpr char kModbus[] = "modbus";
inline constexpr char kMode[] = "mode";
inline constexpr char kNoise[] = "noise";
inline constexpr char kOrphaned[] = "orphaned";
inline constexpr char kPort[] = "port";
inline constexpr char kQuarantined[] = "quarantined";
inline constexpr char kQueueBudget[] = "queue_budget";
inline constexpr char kQueuedBytes[] = "queued_bytes";
inline constexpr char kReason[] = "reason";
inline constexpr char kReceived[] = "received";
// The four keys after this one begin with the same text. JSON keys are matched whole, so they do
// not clash, but a plain text search for this one finds all five.
inline constexpr char kRefused[] = "refused";
inline constexpr char kRefusedByAddress[] = "refused_by_address";
inline constexpr char kRefusedOverLimit[] = "refused_over_limit";
inline constexpr char kRefusedWrites[] = "refused_writes";
inline constexpr char kRefusedWritesByMaster[] = "refused_writes_by_master";
inline constexpr char kReplaced[] = "replaced";
inline constexpr char kRequests[] = "requests";
inline constexpr char kResponses[] = "responses";
inline constexpr char kRetries[] = "retries";
inline constexpr char kRule[] = "rule";
inline constexpr char kSerial[] = "serial";
inline constexpr char kSerialLosses[] = "serial_losses";
inline constexpr char kSerialReopens[] = "serial_reopens";
// The prefix keeps this text distinct from "bytes_from_clients", so both counts can stand in one
// JSON object.
inline constexpr char kServerBytesFromClients[] = "server_bytes_from_clients";
inline constexpr char kServerBytesToClients[] = "server_bytes_to_clients";
inline constexpr char kServerClients[] = "server_clients";
inline constexpr char kServerListener[] = "server_listener";
inline constexpr char kService[] = "service";
inline constexpr char kSettings[] = "settings";
inline constexpr char kSince[] = "since";
inline constexpr char kStale[] = "stale";
inline constexpr char kStarted[] = "started";
inline constexpr char kState[] = "state";
inline constexpr char kSuperseded[] = "superseded";
inline constexpr char kTable[] = "table";
inline constexpr char kTableLoaded[] = "table_loaded";
inline constexpr char kTarget[] = "target";
inline constexpr char kText[] = "text";
inline constexpr char kTime[] = "time";
inline constexpr char kTimeouts[] = "timeouts";
inline constexpr char kUnclaimed[] = "unclaimed";
inline constexpr char kUnframed[] = "unframed";
inline constexpr char kUnit[] = "unit";
inline constexpr char kUnits[] = "units";
inline constexpr char kUnitsServed[] = "units_served";
// The protocol's envelope has a field of the same text beside "result". A key inside the result is
// one level deeper, so the two do not collide.
inline constexpr char kVersion[] = "version";

}  // namespace ostrel::control::status_keys
