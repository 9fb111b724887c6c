#include "varnel.h"

#include "control/scan_request.h"
#include "entries/reload_lines.h"
#include "entry_statuses.h"
#include "log/log_lines.h"
#include "line_settings.h"
#include "platform/serial_device.h"
#include "table_file.h"

#include <asio/executor_work_guard.hpp>

#include <utility>
#include <variant>

namespace ostrel {

namespace {

// Forty passes of 20 ms: the host hears from the service this often.
constexpr std::chrono::milliseconds kPeriod{800};

}  // namespace

TVarnel::TVarnel(asio::io_context& io, std::filesystem::path directory)
    : io_(io),
      directory_(std::move(directory)),
      log_(directory_),
      table_path_(directory_ / std::string(kTableFileName)),
      table_reader_(io, table_path_),
      trace_hub_(io),
      endpoints_(io, table_, log_, relay_, &trace_hub_),
      gateways_(io, table_, log_, &trace_hub_),
      plan_apply_(table_, endpoints_, gateways_),
      relay_(table_, endpoints_),
      periodic_(io),
      control_requests_([this] { return TakeStatus(); },
                        [this](std::function<void(control::Answer)> answer) { Reload(std::move(answer)); },
                        [this](const std::exception& e) { ApplicationEvents1Exception(e); }, trace_hub_),
      control_server_(io, control_requests_, control_requests_) {
  control_requests_.ServeScans([this](const control::Request& request) { return OpenScan(request); });
}

std::variant<std::unique_ptr<control::AnswerStream>, control::Error> TVarnel::OpenScan(
    const control::Request& request) {
  auto order = control::ReadScanRequest(request);
  if (auto* error = std::get_if<control::Error>(&order)) return std::move(*error);
  auto& scan = std::get<control::ScanOrder>(order);
  // A search writes to its device: never to one an entry relays or serves.
  const std::string key = platform::SerialDeviceKey(scan.device);
  for (std::int32_t k = 1; k <= table_.EntryCount(); ++k) {
    if (table_[k].Kind != ekComPort) continue;
    if (platform::SerialDeviceKey(std::string(PortNameOf(table_[k].ComPortName))) == key) {
      return control::Error{control::ErrorCode::kFailed,
                            "the device " + scan.device + " is entry " + std::to_string(k) + "'s; it is not scanned"};
    }
  }
  return control::ScanStream(io_, std::move(scan));
}

void TVarnel::ServiceStart(platform::ServiceFramework& framework, bool& started) {
  framework_ = &framework;
  log_.EchoToTerminal(framework.Foreground());
  status_ = {.version = OSTREL_VERSION,
             .started = std::chrono::system_clock::now(),
             .table_path = reinterpret_cast<const char*>(table_path_.u8string().c_str()),
             .table_loaded = std::nullopt};
  TableRead read = ReadTableNow(table_path_);
  if (read.found && !read.unreadable.empty()) {
    // The system log may be out of the operator's sight: the activity log
    // beside the table says it too.
    log_.WriteLog(log_lines::StartTableUnreadable(read.unreadable));
    throw platform::ConfigurationError(read.unreadable);
  }
  table_ = std::move(read.table);
  if (read.found) {
    status_.table_loaded = std::chrono::system_clock::now();
    log_.WriteLog(log_lines::ServiceStarted());
  } else {
    // The activity log keeps its silence here; who watches the terminal
    // learns where the table was looked for.
    log_.Tell(log_lines::TableNotFound(status_.table_path));
  }
  framework.LogMessage(log_lines::StartEvent(), platform::EventType::Information);
  plan_apply_.Open();
  auto channel = platform::OpenControlChannel(io_, control_server_);
  if (auto* reason = std::get_if<std::string>(&channel)) {
    log_.WriteLog(log_lines::ControlChannelMissing(*reason));
  } else {
    control_channel_ = std::move(std::get<std::unique_ptr<platform::ControlChannel>>(channel));
    if (const std::string remark = control_channel_->Remark(); !remark.empty()) {
      log_.WriteLog(log_lines::ControlChannelRemark(remark));
    }
  }
  started = true;
}

void TVarnel::ServiceExecute(platform::ServiceFramework& framework) {
  // Keeps the loop waiting even while no endpoint has work queued.
  auto keep_waiting = asio::make_work_guard(io_);
  // Written even when the endpoints have used up every descriptor: the log
  // keeps a spare one for its file.
  log_.WriteLog(log_lines::ServiceExecute());
  // While nothing happens the loop wakes only for the periodic work.
  periodic_.expires_after(kPeriod);
  SchedulePeriodicWork(framework);
  do {
    RunEvents();
    framework.ProcessRequests();
  } while (!framework.Terminated());
  periodic_.cancel();
}

void TVarnel::SchedulePeriodicWork(platform::ServiceFramework& framework) {
  periodic_.async_wait([this, &framework](const std::error_code& ec) {
    if (ec) return;
    // Re-armed first, so that work that throws does not end the period.
    periodic_.expires_after(kPeriod);
    SchedulePeriodicWork(framework);
    framework.ReportStatus(Summary(endpoints_, gateways_, io::SendBudget::Service().Targets()));
    log_.WriteLeftOut();
  });
}

void TVarnel::ServiceStop(platform::ServiceFramework&, bool& stopped) {
  // Nobody asks about endpoints that are going away, and no table read
  // late is applied to them.
  control_channel_.reset();
  control_server_.CloseAll();
  table_reader_.Cancel();
  reloads_reading_.clear();
  reloads_waiting_.clear();
  plan_apply_.Close();
  log_.Tell(log_lines::ServiceStopped());
  stopped = true;
}

void TVarnel::ServiceReload(platform::ServiceFramework&) {
  Reload([](const control::Answer&) {});
}

void TVarnel::Reload(std::function<void(control::Answer)> answer) {
  reloads_waiting_.push_back(std::move(answer));
  if (reloads_reading_.empty()) ReadForReload();
}

void TVarnel::ReadForReload() {
  reloads_reading_ = std::exchange(reloads_waiting_, {});
  table_reader_.Read([this](TableRead read) {
    const control::Answer answer = ApplyTable(std::move(read));
    for (const auto& reply : std::exchange(reloads_reading_, {})) reply(answer);
    if (!reloads_waiting_.empty()) ReadForReload();
  });
}

control::Answer TVarnel::ApplyTable(TableRead read) {
  if (!read.unreadable.empty()) {
    log_.WriteLog(log_lines::ReloadRefused(read.unreadable));
    return control::Answer::Failure(control::ErrorCode::kTableUnreadable, read.unreadable);
  }
  if (framework_ != nullptr) framework_->ReportReloading(true);
  // The endpoints read the table they apply from where the relay reads it.
  const EntryTable previous = std::exchange(table_, std::move(read.table));
  ReloadReport report = plan_apply_.Reload(previous);
  report.entries = static_cast<std::size_t>(table_.EntryCount());
  status_.table_loaded = std::chrono::system_clock::now();
  for (const auto& opened : report.opened) log_.WriteLog(log_lines::ReloadOpened(opened));
  for (const auto& closed : report.closed) log_.WriteLog(log_lines::ReloadClosed(closed));
  log_.WriteLog(log_lines::Reloaded(report));
  if (framework_ != nullptr) framework_->ReportReloading(false);
  nlohmann::json result = ToJson(report);
  result["table"] = status_.table_path;
  return control::Answer::Result(std::move(result));
}

void TVarnel::ApplicationEvents1Exception(const std::exception& e) const { log_.WriteException(e); }

StatusSnapshot TVarnel::TakeStatus() const {
  StatusSnapshot snapshot;
  snapshot.service = status_;
  const io::SendBudget& budget = io::SendBudget::Service();
  snapshot.service.clients = budget.Targets();
  snapshot.service.queued_bytes = budget.Used();
  snapshot.service.queue_budget = budget.Budget();
  snapshot.entries = EntryStatuses(table_, endpoints_, gateways_);
  return snapshot;
}

void TVarnel::RunEvents() {
  for (;;) {
    try {
      io_.run();
      // A control request stopped the context; the next run starts afresh.
      io_.restart();
      return;
    } catch (const std::exception& e) {
      ApplicationEvents1Exception(e);
    }
  }
}

}  // namespace ostrel
