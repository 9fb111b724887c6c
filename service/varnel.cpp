#include "varnel.h"

#include "log_lines.h"
#include "socket_error.h"
#include "table_file.h"

#include <asio/executor_work_guard.hpp>

#include <algorithm>
#include <system_error>

namespace ostrel {

namespace {

constexpr std::int32_t kPassCounterWrap = 65000;
constexpr std::int32_t kPassesPerStatusReport = 40;
constexpr std::chrono::milliseconds kPassWait{20};
constexpr std::chrono::milliseconds kFirstWait{100};

}  // namespace

TVarnel::TVarnel(asio::io_context& io, std::filesystem::path directory)
    : io_(io),
      directory_(std::move(directory)),
      log_(directory_),
      endpoints_(io, table_, log_,
                 {
                     .device_client_read = [this](std::int32_t port,
                                                  io::Chunk chunk) { relay_.ServerSocket_for_deviceClientRead(port, chunk); },
                     .server_client_read = [this](std::int32_t port,
                                                  io::Chunk chunk) { relay_.ServerSocket_for_serverClientRead(port, chunk); },
                     .com_rx_char = [this](std::int32_t k, io::Chunk chunk) { relay_.ComPort_servRxChar(k, chunk); },
                     .client_error = [this](const std::error_code& ec) { ApplicationEvents1Exception(ESocketError(ec.value())); },
                 }),
      relay_(table_, endpoints_),
      control_requests_([this] { return TakeStatus(); }),
      control_server_(io, control_requests_) {}

void TVarnel::ServiceStart(platform::ServiceFramework& framework, bool& started) {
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
  // Keeps the waits below waiting even while no endpoint has work queued.
  auto keep_waiting = asio::make_work_guard(io_);
  // Written even when the endpoints have used up every descriptor: the log
  // keeps a spare one for its file.
  log_.WriteLog(log_lines::ServiceExecute());
  // A stop requested during the first wait is served by the first pass.
  bool request_pending = RunEventsFor(kFirstWait);
  do {
    // Events are served the moment they arrive, whatever the pass. A pass
    // with no control request changes nothing but the counter, so the wait
    // runs on to the pass that reports status; a control request stops the
    // io_context and ends it at once. Passes are then counted per 20 ms, so
    // an idle service wakes about once a second instead of fifty times.
    const int passes_to_report = kPassesPerStatusReport - pass_counter_ % kPassesPerStatusReport;
    const auto started = std::chrono::steady_clock::now();
    if (!request_pending) RunEventsFor(kPassWait * passes_to_report);
    request_pending = false;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto passes = std::clamp<std::int64_t>(elapsed / kPassWait, 1, passes_to_report);
    for (std::int64_t i = 0; i < passes; ++i) {
      if (++pass_counter_ > kPassCounterWrap) pass_counter_ = 0;
      if (pass_counter_ % kPassesPerStatusReport == 0) framework.ReportStatus();
    }
    log_.WriteLeftOut();
    framework.ProcessRequests();
  } while (!framework.Terminated());
}

void TVarnel::ServiceStop(platform::ServiceFramework&, bool& stopped) {
  // Nobody asks about endpoints that are going away.
  control_channel_.reset();
  control_server_.CloseAll();
  endpoints_.CloseEndpoints();
  stopped = true;
}

void TVarnel::ApplicationEvents1Exception(const std::exception& e) const { log_.WriteException(e); }

control::StatusSnapshot TVarnel::TakeStatus() const {
  control::StatusSnapshot snapshot{.service = status_};
  const io::SendBudget& budget = io::SendBudget::Service();
  snapshot.service.clients = budget.Targets();
  snapshot.service.queued_bytes = budget.Used();
  snapshot.service.queue_budget = budget.Budget();
  return snapshot;
}

bool TVarnel::RunEventsFor(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (;;) {
    try {
      io_.run_until(until);
      if (!io_.stopped()) return false;
      // A control request stopped the context to end the wait early.
      io_.restart();
      return true;
    } catch (const std::exception& e) {
      ApplicationEvents1Exception(e);
    }
  }
}

}  // namespace ostrel
