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
      periodic_(io) {}

void TVarnel::ServiceStart(platform::ServiceFramework& framework, bool& started) {
  bool table_exists = false;
  try {
    table_exists = LoadConfig(table_, directory_ / std::string(kTableFileName));
  } catch (const std::system_error& e) {
    throw platform::ConfigurationError(e.what());
  }
  if (table_exists) log_.WriteLog(log_lines::ServiceStarted());
  framework.LogMessage(log_lines::StartEvent(), platform::EventType::Information);
  endpoints_.OpenEndpoints();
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
    framework.ReportStatus();
    log_.WriteLeftOut();
  });
}

void TVarnel::ServiceStop(platform::ServiceFramework&, bool& stopped) {
  endpoints_.CloseEndpoints();
  stopped = true;
}

void TVarnel::ApplicationEvents1Exception(const std::exception& e) const { log_.WriteException(e); }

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
