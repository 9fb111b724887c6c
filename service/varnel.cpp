#include "varnel.h"

#include "log_lines.h"
#include "table_file.h"

#include <asio/executor_work_guard.hpp>

#include <system_error>

namespace ostrel {

namespace {

// Forty passes of 20 ms: the host hears from the service this often.
constexpr std::chrono::milliseconds kPeriod{800};

}  // namespace

TVarnel::TVarnel(asio::io_context& io, std::filesystem::path directory)
    : io_(io),
      directory_(std::move(directory)),
      log_(directory_),
      endpoints_(io, table_, log_, relay_),
      relay_(table_, endpoints_),
      periodic_(io),
      control_requests_([this] { return TakeStatus(); }, [this] { return Reload(); }),
      control_server_(io, control_requests_) {}

void TVarnel::ServiceStart(platform::ServiceFramework& framework, bool& started) {
  framework_ = &framework;
  const auto table_path = directory_ / std::string(kTableFileName);
  status_ = {.version = OSTREL_VERSION,
             .started = std::chrono::system_clock::now(),
             .table_path = reinterpret_cast<const char*>(table_path.u8string().c_str()),
             .table_loaded = std::nullopt};
  bool table_exists = false;
  try {
    table_exists = LoadConfig(table_, table_path);
  } catch (const std::system_error& e) {
    throw platform::ConfigurationError(e.what());
  }
  if (table_exists) {
    status_.table_loaded = std::chrono::system_clock::now();
    log_.WriteLog(log_lines::ServiceStarted());
  }
  framework.LogMessage(log_lines::StartEvent(), platform::EventType::Information);
  endpoints_.OpenEndpoints();
  auto channel = platform::OpenControlChannel(io_, control_server_);
  if (auto* reason = std::get_if<std::string>(&channel)) {
    log_.WriteLog(log_lines::ControlChannelMissing(*reason));
  } else {
    control_channel_ = std::move(std::get<std::unique_ptr<platform::ControlChannel>>(channel));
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
    framework.ReportStatus(endpoints_.Summary(io::SendBudget::Service().Targets()));
    log_.WriteLeftOut();
  });
}

void TVarnel::ServiceStop(platform::ServiceFramework&, bool& stopped) {
  // Nobody asks about endpoints that are going away.
  control_channel_.reset();
  control_server_.CloseAll();
  endpoints_.CloseEndpoints();
  stopped = true;
}

void TVarnel::ServiceReload(platform::ServiceFramework&) { Reload(); }

control::Answer TVarnel::Reload() {
  const auto table_path = directory_ / std::string(kTableFileName);
  EntryTable next;
  std::string unreadable;
  try {
    if (!LoadConfig(next, table_path)) unreadable = "no table file " + status_.table_path;
  } catch (const std::system_error& e) {
    unreadable = platform::ErrorText(e.code()) + ": " + status_.table_path;
  }
  if (!unreadable.empty()) {
    log_.WriteLog(log_lines::ReloadRefused(unreadable));
    return control::Answer::Failure(control::ErrorCode::kTableUnreadable, unreadable);
  }
  if (framework_ != nullptr) framework_->ReportReloading(true);
  // The endpoints read the table they apply from where the relay reads it.
  const EntryTable previous = std::exchange(table_, std::move(next));
  const control::ReloadReport report = endpoints_.Reload(previous);
  status_.table_loaded = std::chrono::system_clock::now();
  for (const auto& opened : report.opened) log_.WriteLog(log_lines::ReloadOpened(opened));
  for (const auto& closed : report.closed) log_.WriteLog(log_lines::ReloadClosed(closed));
  log_.WriteLog(log_lines::Reloaded(report));
  if (framework_ != nullptr) framework_->ReportReloading(false);
  return control::Answer::Result(control::ToJson(report));
}

void TVarnel::ApplicationEvents1Exception(const std::exception& e) const { log_.WriteException(e); }

control::StatusSnapshot TVarnel::TakeStatus() const {
  control::StatusSnapshot snapshot;
  snapshot.service = status_;
  const io::SendBudget& budget = io::SendBudget::Service();
  snapshot.service.clients = budget.Targets();
  snapshot.service.queued_bytes = budget.Used();
  snapshot.service.queue_budget = budget.Budget();
  snapshot.entries = endpoints_.EntryStatuses();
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
