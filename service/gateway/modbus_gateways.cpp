#include "modbus_gateways.h"

#include "entries/device_keys.h"
#include "log/log_lines.h"
#include "platform/line_setting_refused.h"
#include "platform/native_text.h"
#include "platform/serial_device.h"
#include "entries/port_field.h"
#include "log/socket_error.h"
#include "entries/status_parts.h"

#include <asio/post.hpp>

#include <asio/error.hpp>

#include <chrono>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

namespace ostrel {

namespace {

std::span<const std::uint8_t> Bytes(io::Chunk chunk) {
  return {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()};
}

// What the device itself is set to, without the gateway's options.
LineSettings SerialPart(LineSettings line) {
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

// Entries of both modes share a line; everything else about it they must
// agree on.
bool AgreeOnLine(LineSettings a, const LineSettings& b) {
  a.modbus = b.modbus;
  return a == b;
}

control::ModbusStatus ModbusStatusOf(ModbusMode mode, const modbus::GatewayLine& line, std::uint32_t group) {
  const modbus::LineCounters& counters = line.Counters();
  control::ModbusStatus status;
  status.mode = mode == ModbusMode::kTcp ? "tcp" : "rtu";
  status.line = counters.line;
  if (const auto it = counters.groups.find(group); it != counters.groups.end()) status.entry = it->second;
  for (std::size_t unit = 0; unit < counters.units.size(); ++unit) {
    if (counters.units[unit] != modbus::TransactionCounters{}) {
      status.units.emplace_back(static_cast<int>(unit), counters.units[unit]);
    }
  }
  status.guarded = counters.guarded;
  status.unframed = counters.unframed;
  status.discarded = counters.discarded;
  status.queued_bytes = line.QueuedBytes();
  return status;
}

modbus::ClientMode ClientModeOf(const LineSettings& line) {
  return line.modbus == ModbusMode::kTcp ? modbus::ClientMode::tcp : modbus::ClientMode::rtu;
}

control::ReloadedEndpoint LineItem(const std::string& name, const LineSettings& settings, std::string reason = {}) {
  return control::SerialItem(name, PrintLineSettings(settings), std::move(reason));
}

// A listener that was open and stays through a reload, but not its clients.
void ClientsClosed(const ServiceLog& log, std::uint16_t port, std::size_t closed, control::ReloadReport* report) {
  if (closed > 0) log.WriteLog(log_lines::RouteChangedClientsClosed(port));
  if (report != nullptr) report->clients_closed += closed;
}

}  // namespace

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
                       const LineSettings& line)
    : log_(log),
      name_(name),
      settings_(line),
      port_(std::make_shared<io::ComPort>(io, name, line, *this)),
      device_settings_(line),
      gateway_(io, GatewaySettingsOf(line), [this](std::span<const std::uint8_t> frame) {
        // A request written while the device is away is lost, and its
        // client learns of it as of a slave that did not answer.
        port_->Write(io::Chunk(reinterpret_cast<const std::byte*>(frame.data()), frame.size()));
      }, &io::SendBudget::Service(), [this](std::uint8_t unit, bool started) {
        log_.WriteLog(log_lines::UnitQuarantined(name_, unit, started));
      }) {}

ModbusLine::~ModbusLine() { port_->Free(); }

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

void ModbusLine::Received(io::Chunk chunk, io::ChunkDelivery&) { gateway_.LineBytes(Bytes(chunk)); }

void ModbusLine::Lost(const std::error_code& ec) {
  log_.WriteLog(history_.Lost(name_, ec));
  gateway_.LineDown();
}

void ModbusLine::SettingsRefused(const std::exception& e) {
  log_.WriteLog(history_.SettingsRefused(name_, e));
  gateway_.LineDown();
}

void ModbusLine::Reopened() {
  log_.WriteLog(history_.Reopened(name_));
  gateway_.LineUp();
}

void ModbusLine::WriteTimedOut(std::size_t dropped_bytes) { log_.WriteLog(history_.WriteTimedOut(name_, dropped_bytes)); }

// One client connection as the line's session sees it. Requests other than
// reads are judged by the entry's write rules and go to the audit: a
// refused one at once, a forwarded one with what became of it.
class ModbusListener::Client final : public modbus::ClientLink {
 public:
  Client(ModbusListener& owner, std::shared_ptr<io::ClientConnection> connection, modbus::ClientMode mode)
      : owner_(owner), connection_(std::move(connection)), mode_(mode) {}
  ~Client() override {
    // Gone before an answer: as far as the audit knows, none came.
    for (audit::AuditRecord& record : pending_) Settle(record, audit::AuditRecord::Outcome::kTimeout);
  }

  modbus::ClientSession* session = nullptr;

  void Send(std::span<const std::uint8_t> bytes) override {
    connection_->Send(io::Chunk(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
  }
  void PauseReading() override { connection_->HoldReading(); }
  void ResumeReading() override { connection_->ReleaseReading(); }
  void Close(modbus::CloseReason reason) override {
    const LogText line = log_lines::ModbusClientClosed(connection_->PeerText(), owner_.Port(), reason);
    owner_.last_error_ = ErrorNow(Utf8(line));
    owner_.log_.WriteLog(line);
    // The session may be answering from inside the line: the connection
    // closes once this event is over.
    asio::post(owner_.io_, [connection = connection_] { connection->Close(); });
  }

  bool MayForward(std::uint16_t transaction, std::uint8_t unit, std::span<const std::uint8_t> pdu) override {
    // An RTU master asks again only once it gave up on its last request,
    // whose answer, if it comes, it no longer takes.
    if (mode_ == modbus::ClientMode::rtu) {
      for (audit::AuditRecord& record : pending_) Settle(record, audit::AuditRecord::Outcome::kTimeout);
      pending_.clear();
      pending_transactions_.clear();
    }
    const WriteVerdict verdict = JudgeRequest(owner_.write_rules_, connection_->PeerAddress(), pdu);
    if (verdict == WriteVerdict::kRead) return true;
    audit::AuditRecord record;
    record.when = std::chrono::system_clock::now();
    record.master_address = connection_->PeerAddress();
    record.master_port = connection_->PeerPort();
    record.entry = owner_.k_;
    record.port = owner_.Port();
    record.unit = unit;
    audit::DescribeRequest(record, pdu);
    if (verdict == WriteVerdict::kRefused) {
      owner_.CountRefused(connection_->PeerAddress());
      if (owner_.refusal_lines_.Admit(connection_->PeerAddress(), OnceAMinute::Clock::now())) {
        owner_.log_.WriteLog(log_lines::WriteRefused(owner_.k_, connection_->PeerText(), unit, pdu[0],
                                                     owner_.write_rules_.readonly));
      }
      Settle(record, audit::AuditRecord::Outcome::kRefused);
      return false;
    }
    if (unit == modbus::kBroadcastUnit) {
      // No slave answers a broadcast.
      Settle(record, audit::AuditRecord::Outcome::kSent);
      return true;
    }
    pending_.push_back(std::move(record));
    pending_transactions_.push_back(transaction);
    return true;
  }

  void Answering(const modbus::ClientAnswer& answer) override {
    if (answer.pdu.empty()) return;
    const std::uint8_t function = answer.pdu[0] & static_cast<std::uint8_t>(~modbus::kExceptionBit);
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      audit::AuditRecord& record = pending_[i];
      if (pending_transactions_[i] != answer.transaction || record.unit != answer.unit || record.function != function) {
        continue;
      }
      if ((answer.pdu[0] & modbus::kExceptionBit) == 0) {
        Settle(record, audit::AuditRecord::Outcome::kAnswered);
      } else if (answer.pdu.size() >= 2 && answer.pdu[1] == modbus::kGatewayTargetFailed) {
        // The gateway's own answer when the slave said nothing in time.
        Settle(record, audit::AuditRecord::Outcome::kTimeout);
      } else {
        record.exception_code = answer.pdu.size() >= 2 ? answer.pdu[1] : 0;
        Settle(record, audit::AuditRecord::Outcome::kException);
      }
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      pending_transactions_.erase(pending_transactions_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

 private:
  void Settle(audit::AuditRecord& record, audit::AuditRecord::Outcome outcome) {
    record.outcome = outcome;
    owner_.audit_.Write(record);
  }

  ModbusListener& owner_;
  std::shared_ptr<io::ClientConnection> connection_;
  modbus::ClientMode mode_;
  // Forwarded requests other than reads whose answer has not come, in the
  // order they came, with their transaction ids.
  std::vector<audit::AuditRecord> pending_;
  std::vector<std::uint16_t> pending_transactions_;
};

void ModbusListener::CountRefused(const std::string& master) {
  ++refused_writes_;
  if (const auto it = refused_by_master_.find(master); it != refused_by_master_.end()) {
    ++it->second;
  } else if (refused_by_master_.size() < kRefusingMasters) {
    refused_by_master_.emplace(master, 1);
  }
}

ModbusListener::ModbusListener(asio::io_context& io, const ServiceLog& log, std::int32_t k, std::int32_t port,
                               modbus::ClientMode mode, GatewayAudit& audit)
    : io_(io),
      log_(log),
      k_(k),
      requested_(port),
      mode_(mode),
      socket_(std::make_shared<io::ServerSocket>(io, port, *this)),
      audit_(audit),
      rule_lines_(log) {}

ModbusListener::~ModbusListener() { Free(); }

void ModbusListener::ClientRead(io::ClientConnection& from, io::Chunk chunk, io::ChunkDelivery&) {
  if (line_ == nullptr) return;
  auto it = clients_.find(&from);
  if (it == clients_.end()) {
    auto connection = std::static_pointer_cast<io::ClientConnection>(from.shared_from_this());
    auto client = std::make_unique<Client>(*this, std::move(connection), mode_);
    client->session = &line_->Open(mode_, *client, Port());
    it = clients_.emplace(&from, std::move(client)).first;
  }
  line_->Received(*it->second->session, Bytes(chunk));
}

void ModbusListener::ClientFailed(const io::ClientConnection& client, const std::error_code& ec) {
  last_error_ = ErrorNow(client.PeerText() + ": " + platform::ErrorText(ec));
  log_.WriteException(ESocketError(ec.value()));
}

void ModbusListener::ClientDropped(const io::ClientConnection& client) {
  log_.WriteLog(log_lines::ClientStoppedReading(client.PeerText(), client.LocalPort()));
}

void ModbusListener::AcceptFailed(std::uint16_t bound_port, const std::error_code& ec) {
  const LogText line = log_lines::AcceptFailed(bound_port, ec);
  last_error_ = ErrorNow(Utf8(line));
  log_.WriteLog(line);
}

void ModbusListener::ClientRefused(std::uint16_t bound_port, std::size_t max_clients) {
  log_.WriteLog(log_lines::ClientRefused(bound_port, max_clients));
}

void ModbusListener::ClientClosed(io::ClientConnection& client) {
  // The connection may be closing from inside the line (an answer whose
  // send failed): its session leaves once this event is over.
  asio::post(io_, [this, connection = &client, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) Forget(connection);
  });
}

void ModbusListener::Forget(const io::ClientConnection* connection) {
  const auto it = clients_.find(connection);
  if (it == clients_.end()) return;
  // Its queued requests go with it; an answer in flight is read and dropped.
  line_->Close(*it->second->session);
  clients_.erase(it);
}

void ModbusListener::Free() {
  socket_->Free();
  for (const auto& [connection, client] : clients_) line_->Close(*client->session);
  clients_.clear();
}

std::size_t ModbusListener::CloseClients() {
  std::size_t connected = 0;
  for (const auto& connection : socket_->Connections()) {
    if (connection->Connected()) ++connected;
  }
  for (const auto& [connection, client] : clients_) line_->Close(*client->session);
  clients_.clear();
  socket_->CloseClients();
  line_ = nullptr;
  return connected;
}

std::size_t ModbusListener::Rekey(std::int32_t k, modbus::ClientMode mode) {
  k_ = k;
  if (mode == mode_) return 0;
  mode_ = mode;
  return CloseClients();
}

ModbusGateways::ModbusGateways(asio::io_context& io, const EntryTable& table, const ServiceLog& log,
                               const RawHolders& raw)
    : io_(io), table_(table), log_(log), raw_(raw), audit_(log) {}

ModbusGateways::~ModbusGateways() { CloseAll(); }

void ModbusGateways::KeyLinesByDeviceHeld() { KeyByDeviceHeld(lines_); }

void ModbusGateways::OpenListener(std::int32_t k, const SerialTarget& target, control::ReloadReport* report) {
  GatewayEntry& entry = entries_[k];
  entry.target = target;
  const std::int32_t port = table_[k].IncomingPort;
  if (auto refused = PortFieldRefused(log_, table_, k, 1, port)) {
    Failed(entry, &GatewayEntry::listener_failure, std::move(*refused));
    if (report != nullptr) report->failed.push_back(control::ListenerItem(0, entry.listener_failure));
    return;
  }
  const auto wanted = static_cast<std::uint16_t>(port);
  // Whatever a client of another entry sent on this port would go to the
  // line raw, and the line's answers to it: the port is the entry's alone.
  std::int32_t holder = 0;
  if (wanted != 0) {
    holder = raw_.ListenerHolder(wanted);
    if (const auto it = listeners_.find(wanted); it != listeners_.end()) holder = it->second->Entry();
  }
  if (holder != 0) {
    log_.WriteLog(log_lines::SocketOpenFailed(port));
    log_.WriteLog(log_lines::GatewayPortShared(k, port, holder));
    Failed(entry, &GatewayEntry::listener_failure, log_lines::GatewayPortSharedProblem(port, holder));
    if (report != nullptr) report->failed.push_back(control::ListenerItem(wanted, entry.listener_failure));
    return;
  }
  const modbus::ClientMode mode = ClientModeOf(entry.target.line);
  io::ListenerRules rules = io::ListenerRules::From(entry.target.line.listener);
  if (const auto it = set_aside_listeners_.find(wanted);
      it != set_aside_listeners_.end() && it->second->Socket().Rules().address != rules.address) {
    // Another address is another socket: the old one and its clients go.
    if (report != nullptr) {
      report->closed.push_back(control::ListenerItem(wanted));
      report->clients_closed += it->second->CloseClients();
    }
    it->second->Free();
    set_aside_listeners_.erase(it);
  }
  if (auto kept = set_aside_listeners_.extract(wanted); !kept.empty()) {
    kept.mapped()->SetRules(std::move(rules));
    kept.mapped()->SetWriteRules(WriteRules::Of(entry.target.line));
    // Clients of another mode cannot go on; those of another line are
    // closed once the line is known.
    ClientsClosed(log_, wanted, kept.mapped()->Rekey(k, mode), report);
    entry.listener = kept.mapped().get();
    listeners_.insert(std::move(kept));
    if (report != nullptr) report->kept.push_back(control::ListenerItem(wanted));
    return;
  }
  try {
    auto listener = std::make_unique<ModbusListener>(io_, log_, k, port, mode, audit_);
    listener->SetRules(std::move(rules));
    listener->SetWriteRules(WriteRules::Of(entry.target.line));
    listener->Activate();
    entry.listener = listener.get();
    const std::uint16_t bound = listener->Port();
    listeners_.emplace(bound, std::move(listener));
    if (report != nullptr) report->opened.push_back(control::ListenerItem(bound));
  } catch (const std::exception& e) {
    log_.WriteLog(log_lines::SocketOpenFailed(port));
    Failed(entry, &GatewayEntry::listener_failure, ReasonOf(e));
    if (report != nullptr) report->failed.push_back(control::ListenerItem(wanted, entry.listener_failure));
  }
}

void ModbusGateways::Failed(GatewayEntry& entry, std::string GatewayEntry::*failure, std::string utf8_reason) {
  entry.last_error = ErrorNow(utf8_reason);
  entry.*failure = std::move(utf8_reason);
}

void ModbusGateways::Failed(GatewayEntry& entry, std::string GatewayEntry::*failure, const LogText& reason) {
  Failed(entry, failure, Utf8(reason));
}

std::optional<std::string> ModbusGateways::RefusesPort(std::int32_t k, std::int32_t port) const {
  if (port == 0) return std::nullopt;
  const auto it = listeners_.find(static_cast<std::uint16_t>(port));
  if (it == listeners_.end()) return std::nullopt;
  log_.WriteLog(log_lines::SocketOpenFailed(port));
  log_.WriteLog(log_lines::PortHeldByGateway(k, port, it->second->Entry()));
  return Utf8(log_lines::PortHeldByGatewayProblem(port, it->second->Entry()));
}

bool ModbusGateways::OpenLine(std::int32_t k, control::ReloadReport* report) {
  const auto found = entries_.find(k);
  if (found == entries_.end()) return false;
  GatewayEntry& entry = found->second;
  // Its listener failed, and so did the entry, with its line logged.
  if (entry.listener == nullptr) return true;

  const std::string& text = table_[k].ComPortName;
  const std::string& name = entry.target.port;
  const LineSettings& settings = entry.target.line;
  const std::string device = platform::SerialDeviceKey(name);
  ModbusLine* line = nullptr;
  try {
    if (const std::int32_t raw = raw_.SerialLineHolder(name)) {
      log_.WriteLog(log_lines::ComOpenFailed(text));
      log_.WriteLog(log_lines::GatewayDeviceHeldRaw(k, text, raw));
      Failed(entry, &GatewayEntry::line_failure, log_lines::GatewayDeviceHeldRawProblem(raw));
    } else if (const auto shared = lines_.find(device); shared != lines_.end()) {
      if (AgreeOnLine(settings, shared->second->Settings())) {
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
    LineOpenFailed(k, entry, e);
  }
  if (line == nullptr) {
    DropListener(entry, report);
    return true;
  }
  entry.line = line;
  line->entries_.push_back(k);
  if (!entry.listener->Serves(line->Gateway())) {
    // Clients whose sessions are on another line cannot go on.
    ClientsClosed(log_, entry.listener->Port(), entry.listener->CloseClients(), report);
    entry.listener->Serve(line->Gateway());
  }
  return true;
}

void ModbusGateways::LineOpenFailed(std::int32_t k, GatewayEntry& entry, const std::exception& e) {
  const std::string& text = table_[k].ComPortName;
  const std::string& name = entry.target.port;
  log_.WriteLog(log_lines::ComOpenFailed(text));
  if (const auto* refusal = dynamic_cast<const platform::LineSettingRefused*>(&e)) {
    log_.WriteLog(log_lines::LineSettingNotTaken(k, text, *refusal));
    Failed(entry, &GatewayEntry::line_failure, log_lines::LineSettingRefusal(*refusal));
  } else if (const std::int32_t holder = raw_.HolderOfDevice(name)) {
    log_.WriteLog(log_lines::GatewayDeviceHeldRaw(k, text, holder));
    Failed(entry, &GatewayEntry::line_failure, log_lines::GatewayDeviceHeldRawProblem(holder));
  } else if (const std::int32_t gateway = HolderOfDevice(name)) {
    log_.WriteLog(log_lines::ComPortHeld(k, text, gateway));
    Failed(entry, &GatewayEntry::line_failure, log_lines::DeviceHeldBy(gateway));
  } else {
    Failed(entry, &GatewayEntry::line_failure, ReasonOf(e));
  }
}

// No line, no entry: its clients would wait on nothing.
void ModbusGateways::DropListener(GatewayEntry& entry, control::ReloadReport* report) {
  const std::uint16_t port = entry.listener->Port();
  entry.listener = nullptr;
  entry.listener_failure = entry.line_failure;
  listeners_.erase(port);
  if (report == nullptr) return;
  report->failed.push_back(LineItem(entry.target.port, entry.target.line, entry.line_failure));
  // The listener opened or kept a moment ago is closed again.
  const auto same_port = [port](const control::ReloadedEndpoint& e) {
    return e.what == control::ReloadedEndpoint::What::kListener && e.port == port;
  };
  std::erase_if(report->opened, same_port);
  if (std::erase_if(report->kept, same_port) > 0) report->closed.push_back(control::ListenerItem(port));
}

ModbusLine& ModbusGateways::TakeLine(std::int32_t k, const std::string& device, control::ReloadReport* report) {
  const std::string& name = entries_.at(k).target.port;
  const LineSettings& settings = entries_.at(k).target.line;
  if (auto kept = set_aside_lines_.extract(device); !kept.empty()) {
    ModbusLine& line = *kept.mapped();
    lines_.insert(std::move(kept));
    if (AgreeOnLine(settings, line.Settings())) {
      // The line shows the settings of the entry that opens it, mode and all.
      line.name_ = name;
      line.settings_ = settings;
      if (report != nullptr) {
        if (const auto away = line.History().LostReason()) {
          // Kept, and still waited for: the reload says the entry has no device.
          report->failed.push_back(LineItem(name, line.Settings(), *away));
        } else {
          report->kept.push_back(LineItem(name, line.Settings()));
        }
      }
    } else {
      line.ChangeSettings(name, settings);
      log_.WriteLog(log_lines::ComSettingsChanged(name, PrintLineSettings(settings)));
      if (report != nullptr) report->changed.push_back(LineItem(name, settings));
    }
    return line;
  }
  auto opened = std::make_unique<ModbusLine>(io_, log_, name, settings);
  std::optional<std::string> missing;
  try {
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
    if (missing) {
      report->failed.push_back(LineItem(name, settings, *missing));
    } else {
      report->opened.push_back(LineItem(name, settings));
    }
  }
  return line;
}

void ModbusGateways::FreeLine(std::map<std::string, std::unique_ptr<ModbusLine>>::iterator it,
                              control::ReloadReport* report) {
  // Listeners that stay lose the clients whose sessions were on it.
  for (auto* listeners : {&listeners_, &set_aside_listeners_}) {
    for (const auto& [port, listener] : *listeners) {
      if (listener->Serves(it->second->Gateway())) ClientsClosed(log_, port, listener->CloseClients(), report);
    }
  }
  if (report != nullptr) report->closed.push_back(LineItem(it->second->Name(), it->second->Settings()));
  set_aside_lines_.erase(it);
}

void ModbusGateways::SetAside(const EntryPlan& plan, control::ReloadReport* report) {
  const std::set<std::int32_t>& ports = plan.gateway_ports;
  const std::set<std::string>& devices = plan.gateway_devices;
  entries_.clear();
  set_aside_listeners_.merge(listeners_);
  set_aside_lines_.merge(lines_);
  // The entries of the new table join the lines they take again; numbers of
  // the old one would name other entries, or none.
  for (const auto& [device, line] : set_aside_lines_) line->entries_.clear();
  for (auto it = set_aside_listeners_.begin(); it != set_aside_listeners_.end();) {
    const std::int32_t requested = it->second->Requested();
    if (requested != 0 && ports.contains(requested)) {
      ++it;
      continue;
    }
    if (report != nullptr) {
      report->closed.push_back(control::ListenerItem(it->first));
      report->clients_closed += it->second->CloseClients();
    }
    it->second->Free();
    it = set_aside_listeners_.erase(it);
  }
  for (auto it = set_aside_lines_.begin(); it != set_aside_lines_.end();) {
    const auto next = std::next(it);
    if (!devices.contains(it->first)) FreeLine(it, report);
    it = next;
  }
}

void ModbusGateways::ReleaseDevice(const std::string& device, control::ReloadReport* report) {
  if (const auto it = set_aside_lines_.find(device); it != set_aside_lines_.end()) FreeLine(it, report);
}

void ModbusGateways::CloseSetAside(control::ReloadReport* report) {
  for (const auto& [port, listener] : set_aside_listeners_) {
    if (report != nullptr) {
      report->closed.push_back(control::ListenerItem(port));
      report->clients_closed += listener->CloseClients();
    }
    listener->Free();
  }
  set_aside_listeners_.clear();
  while (!set_aside_lines_.empty()) FreeLine(set_aside_lines_.begin(), report);
}

bool ModbusGateways::FillStatus(std::int32_t k, control::EntryStatus& status) const {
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
    status.modbus = ModbusStatusOf(entry.target.line.modbus, entry.line->Gateway(),
                                   entry.listener != nullptr ? entry.listener->Port() : 0);
    if (entry.listener != nullptr) {
      status.modbus->refused_writes = entry.listener->RefusedWrites();
      for (const auto& counted : entry.listener->RefusedWritesByMaster()) {
        status.modbus->refused_writes_by_master.push_back(counted);
      }
    }
    // Entries share a line when they agree on all but the mode: each shows
    // the line in its own.
    LineSettings shown = entry.line->Settings();
    shown.modbus = entry.target.line.modbus;
    entry.line->History().Fill(status, shown);
  } else {
    control::SerialStatus failed;
    failed.reason = entry.line_failure;
    status.serial = failed;
  }
  return true;
}

ModbusGateways::Census ModbusGateways::Count() const {
  Census census;
  census.listening = listeners_.size();
  census.lines = lines_.size();
  for (const auto& [device, line] : lines_) {
    if (!line->Port().Connected()) ++census.lost_lines;
  }
  for (const auto& [k, entry] : entries_) {
    if (entry.listener == nullptr) ++census.failed_ports;
    if (entry.line == nullptr) ++census.failed_lines;
  }
  return census;
}

std::int32_t ModbusGateways::HolderOfDevice(const std::string& name) const {
  if (const ModbusLine* line = LineOf(name)) return line->Entries().front();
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
  entries_.clear();
  lines_.clear();
  set_aside_lines_.clear();
}

}  // namespace ostrel
