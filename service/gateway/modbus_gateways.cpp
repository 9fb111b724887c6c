/*
 * Opens, shares, keeps and closes the listeners and serial lines of gateway entries, at start and
 * across a reload. On a reload SetAside moves what is open into the set-aside maps, OpenListener
 * and after it OpenLine take back what still fits, by port and by device key, and CloseSetAside
 * closes the rest. The maps own the listeners and lines, while an entry holds bare pointers into
 * them, so map nodes are moved from map to map and the objects stay where they are. When a step
 * fails, its reason is stored in the entry, from where FillStatus shows it.
 */
#include "modbus_gateways.h"

#include "entries/device_keys.h"
#include "entries/port_field.h"
#include "entries/serial_open_failure.h"
#include "entries/status_parts.h"
#include "log/log_lines.h"
#include "modbus_status.h"
#include "platform/native_text.h"
#include "platform/serial_device.h"

#include <exception>
#include <iterator>
#include <utility>
#include <vector>

namespace ostrel {

namespace {

ReloadedEndpoint LineItem(const std::string& name, const LineSettings& settings, std::string reason = {}) {
  return SerialItem(name, PrintLineSettings(settings), std::move(reason));
}

// A listener that was open and stays through a reload, but not its clients.
void ClientsClosed(const ServiceLog& log, std::uint16_t port, std::size_t closed, ReloadReport* report) {
  if (closed > 0) log.WriteLog(log_lines::RouteChangedClientsClosed(port));
  if (report != nullptr) report->clients_closed += closed;
}

// Why entry k may not share port, whose line settings are line.
LogText ShareProblem(const PortShareRefused& refused, std::int32_t port, const LineSettings& line) {
  switch (refused.why) {
    case PortShareRefusal::kModeDiffers: return log_lines::GatewayPortModeDiffersProblem(port, refused.holder);
    case PortShareRefusal::kUnitsMissing: return log_lines::GatewayPortUnitsMissingProblem(port, refused.holder);
    case PortShareRefusal::kUnitsOverlap:
      // The dereference relies on the plan giving this reason only to an entry that has a unit
      // range.
      return log_lines::GatewayPortUnitsOverlapProblem(port, refused.holder, PrintUnitRange(*line.modbus_units));
    case PortShareRefusal::kListenerDiffers:
      return log_lines::GatewayPortListenerDiffersProblem(port, refused.holder);
    // Leads to the plain shared-port text after the switch. OpenListener filters this reason out
    // before it calls here.
    case PortShareRefusal::kAlone: break;
  }
  return log_lines::GatewayPortSharedProblem(port, refused.holder);
}

}  // namespace

ModbusGateways::ModbusGateways(asio::io_context& io, const EntryTable& table, const ServiceLog& log,
                               tracing::TraceHub* hub)
    : io_(io), table_(table), log_(log), hub_(hub), audit_(log) {}

// The explicit call is needed for the order: members are destroyed in reverse of their
// declaration, which would take lines_ down before listeners_, while sessions of those listeners
// may still be on the lines.
ModbusGateways::~ModbusGateways() { CloseAll(); }

// Works on lines_ alone, so it has to come before SetAside, which moves the lines out of that map.
// The lookups by device in SetAside and TakeLine then use these keys.
void ModbusGateways::KeyLinesByDeviceHeld() { KeyByDeviceHeld(lines_); }

// Tries in turn a refused port field, the plan's refusal to share, joining a listener already
// open, a port someone else holds, and last a listener of its own. Every failure leaves
// entry.listener null, which is the sign for OpenLine to pass the entry by.
void ModbusGateways::OpenListener(std::int32_t k, const PlannedEntry& planned, std::int32_t raw_holder,
                                  ReloadReport* report) {
  // Creates the record even if all that follows fails: OpenLine looks it up with at(), which
  // throws for an unknown k, and FillStatus needs it to show the failure.
  GatewayEntry& entry = entries_[k];
  entry.target = planned.target;
  const std::int32_t port = table_[k].IncomingPort;
  // Tested at full width, before the cast to 16 bits below. The report gets port 0 for it, not the
  // refused value.
  if (auto refused = PortFieldRefused(log_, table_, k, 1, port)) {
    Failed(entry, &GatewayEntry::listener_failure, std::move(*refused));
    if (report != nullptr) report->failed.push_back(ListenerItem(0, entry.listener_failure));
    return;
  }
  const auto wanted = static_cast<std::uint16_t>(port);
  // kAlone is not settled here but goes on to the holder check below, which looks at who has the
  // port open now. If the entry the plan had in mind failed to open its listener, this one can
  // still get the port.
  if (planned.port_refused && planned.port_refused->why != PortShareRefusal::kAlone) {
    const LogText problem = ShareProblem(*planned.port_refused, port, entry.target.line);
    log_.WriteLog(log_lines::SocketOpenFailed(port));
    log_.WriteLog(log_lines::GatewayPortShareRefused(k, problem));
    Failed(entry, &GatewayEntry::listener_failure, problem);
    if (report != nullptr) report->failed.push_back(ListenerItem(wanted, entry.listener_failure));
    return;
  }
  // If the entry to be joined has no listener open, this one falls through and opens the port
  // itself. Having units, it gets a routed listener from TakeListener, which later sharers can
  // join.
  if (const auto it = listeners_.find(wanted); planned.joins_port && it != listeners_.end()) {
    entry.listener = it->second.get();
    entry.listener->AddRoute(k, *entry.target.line.modbus_units, WriteRules::Of(entry.target.line));
    return;
  }
  // Whatever a client of another entry sent on this port would go to the
  // line raw, and the line's answers to it: the port is the entry's alone.
  std::int32_t holder = 0;
  // Port 0 lets the system choose a port, so two entries asking for it do not collide and no
  // holder is sought. For other ports a gateway listener found here takes precedence over
  // raw_holder.
  if (wanted != 0) {
    holder = raw_holder;
    if (const auto it = listeners_.find(wanted); it != listeners_.end()) holder = it->second->Entry();
  }
  if (holder != 0) {
    log_.WriteLog(log_lines::SocketOpenFailed(port));
    log_.WriteLog(log_lines::GatewayPortShared(k, port, holder));
    Failed(entry, &GatewayEntry::listener_failure, log_lines::GatewayPortSharedProblem(port, holder));
    if (report != nullptr) report->failed.push_back(ListenerItem(wanted, entry.listener_failure));
    return;
  }
  TakeListener(k, entry, port, report);
}

// Reuses the set-aside listener when port and address are unchanged, so that its socket stays
// open, and otherwise opens a new one. A failure to open ends in the entry's listener_failure and
// is not thrown on.
void ModbusGateways::TakeListener(std::int32_t k, GatewayEntry& entry, std::int32_t port,
                                  ReloadReport* report) {
  const auto wanted = static_cast<std::uint16_t>(port);
  const ModbusMode mode = *entry.target.line.modbus;
  const std::optional<UnitRange>& units = entry.target.line.modbus_units;
  io::ListenerRules rules = io::ListenerRules::From(entry.target.line.listener);
  if (const auto it = set_aside_listeners_.find(wanted);
      it != set_aside_listeners_.end() && it->second->Socket().Rules().address != rules.address) {
    // Another address is another socket: the old one and its clients go.
    if (report != nullptr) {
      report->closed.push_back(ListenerItem(wanted));
      report->clients_closed += it->second->CloseClients();
    }
    // The old socket has to let go of the port before a new listener binds it further down.
    it->second->Free();
    set_aside_listeners_.erase(it);
  }
  // extract hands over the map node itself, so the listener keeps its address in memory and the
  // pointer stored in the entry stays valid once the node is in listeners_.
  if (auto kept = set_aside_listeners_.extract(wanted); !kept.empty()) {
    kept.mapped()->SetRules(std::move(rules));
    kept.mapped()->SetWriteRules(WriteRules::Of(entry.target.line));
    // Clients of another mode cannot go on; those of another line are
    // closed once the line is known.
    ClientsClosed(log_, wanted, kept.mapped()->Rekey(k, mode, units.has_value()), report);
    if (units) kept.mapped()->AddRoute(k, *units, WriteRules::Of(entry.target.line));
    entry.listener = kept.mapped().get();
    listeners_.insert(std::move(kept));
    if (report != nullptr) report->kept.push_back(ListenerItem(wanted));
    return;
  }
  try {
    auto listener = std::make_unique<ModbusListener>(io_, log_, k, port, mode, audit_);
    listener->SetRules(std::move(rules));
    listener->SetWriteRules(WriteRules::Of(entry.target.line));
    if (units) {
      listener->SetRouted();
      listener->AddRoute(k, *units, WriteRules::Of(entry.target.line));
    }
    // May throw, and so comes before the listener is entered anywhere: on failure the unique_ptr
    // destroys it, and neither the entry nor the map has seen it.
    listener->Activate();
    entry.listener = listener.get();
    // The map is keyed by the port really bound. For an entry that asked for port 0 this is the
    // one the system gave, and the report names that one too.
    const std::uint16_t bound = listener->Port();
    listeners_.emplace(bound, std::move(listener));
    if (report != nullptr) report->opened.push_back(ListenerItem(bound));
  } catch (const std::exception& e) {
    log_.WriteLog(log_lines::SocketOpenFailed(port));
    Failed(entry, &GatewayEntry::listener_failure, ReasonOf(e));
    if (report != nullptr) report->failed.push_back(ListenerItem(wanted, entry.listener_failure));
  }
}

void ModbusGateways::Failed(GatewayEntry& entry, std::string GatewayEntry::*failure, std::string utf8_reason) {
  // Has to come first, because the next line moves the text away. The member pointer chooses which
  // of the two failure texts is set; last_error is shared by both.
  entry.last_error = ErrorNow(utf8_reason);
  entry.*failure = std::move(utf8_reason);
}

void ModbusGateways::Failed(GatewayEntry& entry, std::string GatewayEntry::*failure, const LogText& reason) {
  Failed(entry, failure, Utf8(reason));
}

// An entry that asked for port 0 is found under the port it was given. The argument must fit 16
// bits, as the cast drops the rest: 65537 would look up port 1.
std::int32_t ModbusGateways::ListenerHolder(std::int32_t port) const {
  if (port == 0) return 0;
  const auto it = listeners_.find(static_cast<std::uint16_t>(port));
  return it == listeners_.end() ? 0 : it->second->Entry();
}

// Joins the two halves of an entry: finds its line, then points its listener, or its route on a
// shared listener, at that line. Without a line the entry gives up its half of the port as well.
void ModbusGateways::OpenLine(std::int32_t k, RawDeviceHolders raw, ReloadReport* report) {
  GatewayEntry& entry = entries_.at(k);
  // Its listener failed, and so did the entry, with its line logged.
  if (entry.listener == nullptr) return;
  ModbusLine* line = LineFor(k, entry, raw, report);
  if (line == nullptr) {
    if (entry.listener->Routed()) {
      DropRoute(k, entry, report);
    } else {
      DropListener(entry, report);
    }
    return;
  }
  entry.line = line;
  // The order of joining counts: front() of this list is the entry named as holder in conflicts.
  // LineFor and HolderOfDevice call it without testing for an empty list, so a line just taken
  // must get its entry here. The line's trace reads the same list.
  line->entries_.push_back(k);
  if (entry.listener->Routed()) {
    // OpenListener already added the route with its units; only now does it get a line to send
    // them to.
    entry.listener->RouteTo(k, line->Gateway(), entry.target.line.modbus_broadcast);
    return;
  }
  // A listener kept together with its line serves it already, and its clients go on undisturbed.
  // Otherwise the clients are closed before Serve switches the listener over.
  if (!entry.listener->Serves(line->Gateway())) {
    // Clients whose sessions are on another line cannot go on.
    ClientsClosed(log_, entry.listener->Port(), entry.listener->CloseClients(), report);
    entry.listener->Serve(line->Gateway());
  }
}

ModbusLine* ModbusGateways::LineFor(std::int32_t k, GatewayEntry& entry, RawDeviceHolders raw,
                                    ReloadReport* report) {
  const std::string& text = table_[k].ComPortName;
  const std::string device = platform::SerialDeviceKey(entry.target.port);
  ModbusLine* line = nullptr;
  try {
    // by_key refuses the entry without trying to open anything. by_device is only used to explain
    // an open that failed, in LineOpenFailed.
    if (raw.by_key != 0) {
      log_.WriteLog(log_lines::ComOpenFailed(text));
      log_.WriteLog(log_lines::GatewayDeviceHeldRaw(k, text, raw.by_key));
      Failed(entry, &GatewayEntry::line_failure, log_lines::GatewayDeviceHeldRawProblem(raw.by_key));
    } else if (const auto shared = lines_.find(device); shared != lines_.end()) {
      // The mode is left out of the comparison: an RTU and a TCP entry may share a line, but an
      // entry at 19200 baud is refused on a line running at 9600.
      if (AgreeOnLine(entry.target.line, shared->second->Settings())) {
        line = shared->second.get();
      } else {
        const std::int32_t holder = shared->second->Entries().front();
        log_.WriteLog(log_lines::ComOpenFailed(text));
        log_.WriteLog(log_lines::GatewayLineDiffers(k, text, holder, table_[holder].ComPortName));
        Failed(entry, &GatewayEntry::line_failure,
               log_lines::GatewayLineDiffersProblem(holder, table_[holder].ComPortName));
      }
    } else {
      line = &TakeLine(k, device, report);
    }
  } catch (const std::exception& e) {
    // The exception stops here, so one device that cannot be opened fails its own entry and the
    // other entries are still applied. line stays null, which tells OpenLine to drop the listener
    // or route.
    LineOpenFailed(k, entry, raw.by_device, e);
  }
  return line;
}

// Goes from the more telling reason to the less: what SerialOpenRefused makes of the exception,
// then a raw entry on the device, then another gateway entry on it, and last the exception's own
// text.
void ModbusGateways::LineOpenFailed(std::int32_t k, GatewayEntry& entry, std::int32_t raw_holder,
                                    const std::exception& e) {
  const std::string& text = table_[k].ComPortName;
  const std::string& name = entry.target.port;
  if (auto refused = SerialOpenRefused(log_, k, text, e)) {
    Failed(entry, &GatewayEntry::line_failure, std::move(*refused));
  } else if (raw_holder != 0) {
    log_.WriteLog(log_lines::GatewayDeviceHeldRaw(k, text, raw_holder));
    Failed(entry, &GatewayEntry::line_failure, log_lines::GatewayDeviceHeldRawProblem(raw_holder));
  } else if (const std::int32_t gateway = HolderOfDevice(name)) {
    log_.WriteLog(log_lines::ComPortHeld(k, text, gateway));
    Failed(entry, &GatewayEntry::line_failure, log_lines::DeviceHeldBy(gateway));
  } else {
    Failed(entry, &GatewayEntry::line_failure, ReasonOf(e));
  }
}

// No line, no entry: its clients would wait on nothing.
void ModbusGateways::DropListener(GatewayEntry& entry, ReloadReport* report) {
  // The port is copied and the entry's pointer cleared before the erase below destroys the
  // listener.
  const std::uint16_t port = entry.listener->Port();
  entry.listener = nullptr;
  // FillStatus shows listener_failure when there is no listener, so the line's reason is copied to
  // tell why the port is closed.
  entry.listener_failure = entry.line_failure;
  listeners_.erase(port);
  if (report == nullptr) return;
  report->failed.push_back(LineItem(entry.target.port, entry.target.line, entry.line_failure));
  // The listener opened or kept a moment ago is closed again.
  const auto same_port = [port](const ReloadedEndpoint& e) {
    return e.what == ReloadedEndpoint::What::kListener && e.port == port;
  };
  // A listener opened in this same apply vanishes from the report, since it was not there before.
  // One that was kept had been open before the reload, so it moves from kept to closed.
  std::erase_if(report->opened, same_port);
  if (std::erase_if(report->kept, same_port) > 0) report->closed.push_back(ListenerItem(port));
}

void ModbusGateways::DropRoute(std::int32_t k, GatewayEntry& entry, ReloadReport* report) {
  // False means that no entry is left on the port, and the whole listener goes. As listeners are
  // all opened before lines, the routes of later entries are already in place: if entry 3 has
  // units 1 to 10 and entry 4 has 11 to 20, a failure of 3 leaves the port open for 4.
  if (!entry.listener->DropRoute(k)) {
    DropListener(entry, report);
    return;
  }
  // The port stays open for the other entries that share it.
  entry.listener = nullptr;
  entry.listener_failure = entry.line_failure;
  if (report != nullptr) report->failed.push_back(LineItem(entry.target.port, entry.target.line, entry.line_failure));
}

ModbusLine& ModbusGateways::TakeLine(std::int32_t k, const std::string& device, ReloadReport* report) {
  const std::string& name = entries_.at(k).target.port;
  const LineSettings& settings = entries_.at(k).target.line;
  // Moving the node keeps the line object in place, so listeners and sessions that refer to its
  // gateway stay valid through the reload.
  if (auto kept = set_aside_lines_.extract(device); !kept.empty()) {
    ModbusLine& line = *kept.mapped();
    lines_.insert(std::move(kept));
    KeepLine(line, entries_.at(k).target, report);
    return line;
  }
  auto opened = std::make_unique<ModbusLine>(io_, log_, name, settings, hub_, &table_);
  std::optional<std::string> missing;
  try {
    // Runs before the line goes into lines_, so a line that fails for another reason than a
    // missing device is destroyed on the way out and holds nothing.
    opened->Open();
  } catch (const std::system_error& e) {
    if (!io::ComPort::Missing(e)) throw;
    // Not there yet: its listener stays, and its requests fail at once
    // until the device appears.
    log_.WriteLog(log_lines::ComOpenFailed(table_[k].ComPortName));
    opened->WaitForDevice(e.code());
    missing = platform::ErrorText(e.code());
  }
  ModbusLine& line = *lines_.emplace(device, std::move(opened)).first->second;
  if (report != nullptr) {
    // Reported as failed although the line is in lines_ and the entry keeps its listener, as the
    // line still waits for the device.
    if (missing) {
      report->failed.push_back(LineItem(name, settings, *missing));
    } else {
      report->opened.push_back(LineItem(name, settings));
    }
  }
  return line;
}

void ModbusGateways::KeepLine(ModbusLine& line, const SerialTarget& target, ReloadReport* report) {
  const std::string& name = target.port;
  const LineSettings& settings = target.line;
  // A change of the gateway's options alone also goes this way; ModbusLine::ChangeSettings then
  // leaves the port running as it is.
  if (!AgreeOnLine(settings, line.Settings())) {
    line.ChangeSettings(name, settings);
    log_.WriteLog(log_lines::ComSettingsChanged(name, PrintLineSettings(LinePart(settings))));
    if (report != nullptr) report->changed.push_back(LineItem(name, settings));
    return;
  }
  // The line shows the settings of the entry that opens it, mode and all.
  line.name_ = name;
  line.settings_ = settings;
  if (report == nullptr) return;
  if (const auto away = line.History().LostReason()) {
    // Kept, and still waited for: the reload says the entry has no device.
    report->failed.push_back(LineItem(name, line.Settings(), *away));
  } else {
    report->kept.push_back(LineItem(name, line.Settings()));
  }
}

// The iterator must point into set_aside_lines_, from which the line is erased at the end, and is
// invalid on return. Both listener maps are searched, because a listener may already have been
// taken over while its former line is still set aside.
void ModbusGateways::FreeLine(std::map<std::string, std::unique_ptr<ModbusLine>>::iterator it,
                              ReloadReport* report) {
  // Listeners that stay lose the clients whose sessions were on it.
  for (auto* listeners : {&listeners_, &set_aside_listeners_}) {
    for (const auto& [port, listener] : *listeners) {
      if (!listener->Serves(it->second->Gateway())) continue;
      // A routed listener's clients go on with its other lines.
      if (listener->Routed()) {
        listener->LineGoes(it->second->Gateway());
      } else {
        ClientsClosed(log_, port, listener->CloseClients(), report);
      }
    }
  }
  // The name and settings are read from the line, so this comes before the erase.
  if (report != nullptr) report->closed.push_back(LineItem(it->second->Name(), it->second->Settings()));
  set_aside_lines_.erase(it);
}

void ModbusGateways::SetAside(const EntryPlan& plan, ReloadReport* report) {
  const std::set<std::int32_t>& ports = plan.gateway_ports;
  const std::set<std::string>& devices = plan.gateway_devices;
  // The entries point at listeners and lines that may be freed below, so they go first.
  entries_.clear();
  // merge leaves behind a node whose key the target already has, so the set-aside maps should be
  // empty at this point, as CloseSetAside leaves them.
  set_aside_listeners_.merge(listeners_);
  set_aside_lines_.merge(lines_);
  // The entries of the new table join the lines they take again; numbers of
  // the old one would name other entries, or none.
  for (const auto& [device, line] : set_aside_lines_) line->entries_.clear();
  for (auto it = set_aside_listeners_.begin(); it != set_aside_listeners_.end();) {
    const std::int32_t requested = it->second->Requested();
    // The port asked for is compared, not the bound one. A listener that asked for port 0 is
    // closed even if the new table asks for 0 again, and its entry then gets a newly chosen port.
    if (requested != 0 && ports.contains(requested)) {
      ++it;
      continue;
    }
    if (report != nullptr) {
      report->closed.push_back(ListenerItem(it->first));
      report->clients_closed += it->second->CloseClients();
    }
    it->second->Free();
    it = set_aside_listeners_.erase(it);
  }
  for (auto it = set_aside_lines_.begin(); it != set_aside_lines_.end();) {
    // Taken beforehand, because FreeLine erases the element; erasing from a std::map leaves the
    // other iterators valid.
    const auto next = std::next(it);
    if (!devices.contains(it->first)) FreeLine(it, report);
    it = next;
  }
}

// Looks only among the lines set aside: one that a gateway entry has already taken over is left
// alone, and an unknown device does nothing.
void ModbusGateways::ReleaseDevice(const std::string& device, ReloadReport* report) {
  if (const auto it = set_aside_lines_.find(device); it != set_aside_lines_.end()) FreeLine(it, report);
}

void ModbusGateways::CloseSetAside(ReloadReport* report) {
  for (const auto& [port, listener] : set_aside_listeners_) {
    if (report != nullptr) {
      report->closed.push_back(ListenerItem(port));
      report->clients_closed += listener->CloseClients();
    }
    listener->Free();
  }
  // The unused listeners go before the lines, so FreeLine then finds only taken-over listeners
  // whose clients may still be on a line being closed.
  set_aside_listeners_.clear();
  while (!set_aside_lines_.empty()) FreeLine(set_aside_lines_.begin(), report);
}

bool ModbusGateways::FillStatus(std::int32_t k, EntryStatus& status) const {
  const auto it = entries_.find(k);
  if (it == entries_.end()) return false;
  const GatewayEntry& entry = it->second;
  TakeLater(status.last_error, entry.last_error);
  if (entry.listener != nullptr) {
    FillListener(entry.listener->Socket(), status.listener);
    AddClients(entry.listener->Socket(), status);
    TakeLater(status.last_error, entry.listener->LastError());
  } else {
    status.listener.failure = entry.listener_failure;
  }
  if (entry.line != nullptr) {
    // The group is the key under which the gateway knows an entry's clients. An entry alone on
    // port 502 has group 502; on a shared port that number would take in the other entries'
    // clients, so the group is made from k.
    const std::uint32_t group = entry.listener == nullptr ? 0
                                : entry.listener->Routed() ? modbus::RoutedGroup(k)
                                                           : entry.listener->Port();
    status.modbus = ModbusStatusOf(*entry.target.line.modbus, entry.line->Gateway(), group);
    if (entry.listener != nullptr && entry.listener->Routed()) {
      status.modbus->served = entry.target.line.modbus_units;
      status.modbus->unclaimed = entry.listener->Routes().unclaimed;
    }
    if (entry.listener != nullptr) {
      const ModbusListener::Refusals& refused = entry.listener->RefusedWrites(k);
      status.modbus->refused_writes = refused.writes;
      for (const auto& counted : refused.by_master) {
        status.modbus->refused_writes_by_master.push_back(counted);
      }
    }
    // Entries share a line when they agree on all but the mode: each shows
    // the line in its own mode, with its own listener and write rules.
    LineSettings shown = LinePart(entry.line->Settings());
    shown.modbus = entry.target.line.modbus;
    shown.listener = entry.target.line.listener;
    shown.modbus_readonly = entry.target.line.modbus_readonly;
    shown.modbus_writers = entry.target.line.modbus_writers;
    entry.line->History().Fill(status, shown);
  } else {
    SerialStatus failed;
    // Empty for an entry whose listener failed, since OpenLine returned before it sought a line;
    // listener_failure holds the cause then.
    failed.reason = entry.line_failure;
    status.serial = failed;
  }
  return true;
}

// Open endpoints are counted once however many entries share them, failures once for each entry.
// With two entries sharing port 502 and a third whose listener failed, listening is 1 and
// wanted_ports is 2. lost_lines are among lines, while failed_lines are not.
EndpointCensus ModbusGateways::Count() const {
  EndpointCensus census;
  census.listening = listeners_.size();
  census.wanted_ports = listeners_.size();
  census.lines = lines_.size();
  for (const auto& [device, line] : lines_) {
    if (!line->Port().Connected()) ++census.lost_lines;
  }
  for (const auto& [k, entry] : entries_) {
    if (entry.listener == nullptr) ++census.wanted_ports;
    if (entry.line == nullptr) ++census.failed_lines;
  }
  return census;
}

std::int32_t ModbusGateways::HolderOfDevice(const std::string& name) const {
  if (const ModbusLine* line = LineOf(name)) return line->Entries().front();
  // The key can miss a device that is open under another name, so each open port is asked as well.
  for (const auto& [device, line] : lines_) {
    if (line->Port().HoldsDevice(name)) return line->Entries().front();
  }
  return 0;
}

const ModbusListener* ModbusGateways::ListenerOnPort(std::uint16_t port) const {
  const auto it = listeners_.find(port);
  return it == listeners_.end() ? nullptr : it->second.get();
}

const ModbusLine* ModbusGateways::LineOf(const std::string& name) const {
  const auto it = lines_.find(platform::SerialDeviceKey(name));
  return it == lines_.end() ? nullptr : it->second.get();
}

void ModbusGateways::CloseAll() {
  // Sessions leave their lines before the lines go.
  for (auto* listeners : {&listeners_, &set_aside_listeners_}) {
    for (const auto& [port, listener] : *listeners) listener->Free();
    listeners->clear();
  }
  // The entries' pointers to listeners are dangling by now and those to lines would be next, so
  // the entries go before the lines.
  entries_.clear();
  lines_.clear();
  set_aside_lines_.clear();
}

}  // namespace ostrel
