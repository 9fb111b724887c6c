#include "varnel.h"

#include "table_file.h"

#include <asio/executor_work_guard.hpp>

namespace ostrel {

namespace {

constexpr std::int32_t kPassCounterWrap = 65000;
constexpr std::int32_t kPassesPerStatusReport = 40;
constexpr std::chrono::milliseconds kPassWait{20};
constexpr std::chrono::milliseconds kFirstWait{100};

}  // namespace

TVarnel::TVarnel(asio::io_context& io, std::filesystem::path directory)
    : io_(io), directory_(std::move(directory)), log_(directory_) {}

void TVarnel::ServiceStart(platform::ServiceFramework& framework, bool& started) {
  const bool table_exists = LoadConfig(table_, directory_ / std::string(kTableFileName));
  if (table_exists) log_.WriteLog("Cтарт сервиса");
  framework.LogMessage("Cтарт сервиса \"Мерталь\"", platform::EventType::Information);
  started = true;
}

void TVarnel::ServiceExecute(platform::ServiceFramework& framework) {
  // Keeps the waits below waiting even while no endpoint has work queued.
  auto keep_waiting = asio::make_work_guard(io_);
  log_.WriteLog("ServiceExecute");
  RunEventsFor(kFirstWait);
  do {
    if (++pass_counter_ > kPassCounterWrap) pass_counter_ = 0;
    RunEventsFor(kPassWait);
    if (pass_counter_ % kPassesPerStatusReport == 0) framework.ReportStatus();
    framework.ProcessRequests();
  } while (!framework.Terminated());
}

void TVarnel::ServiceStop(platform::ServiceFramework&, bool& stopped) {
  stopped = true;
}

void TVarnel::ApplicationEvents1Exception(const std::exception& e) const { log_.WriteException(e); }

void TVarnel::RunEventsFor(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (;;) {
    try {
      io_.run_until(until);
      return;
    } catch (const std::exception& e) {
      ApplicationEvents1Exception(e);
    }
  }
}

}  // namespace ostrel
