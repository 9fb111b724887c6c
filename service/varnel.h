// TVarnel, the service module: the start, main loop and stop of the bridge
// service. All of its work, every socket and serial event included, runs on
// the thread that calls ServiceExecute, through one asio::io_context.
#pragma once

#include "control/control_requests.h"
#include "control/control_server.h"
#include "endpoints.h"
#include "entry_table.h"
#include "platform/control_channel.h"
#include "platform/host.h"
#include "relay.h"
#include "service_log.h"

#include <asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>

namespace ostrel {

inline constexpr std::string_view kServiceName = "Varnel";
inline constexpr std::string_view kDisplayName = "Орвилан (Quendrix)";

class TVarnel final : public platform::ServiceModule {
 public:
  // directory holds the table file and the logs: the executable's own.
  TVarnel(asio::io_context& io, std::filesystem::path directory);

  void ServiceStart(platform::ServiceFramework& framework, bool& started) override;
  void ServiceExecute(platform::ServiceFramework& framework) override;
  void ServiceStop(platform::ServiceFramework& framework, bool& stopped) override;

  // Every exception that escapes an event handler ends up here.
  void ApplicationEvents1Exception(const std::exception& e) const;

 private:
  // Serves socket and serial events for the given time; this is the pass's
  // wait, so an event is handled the moment it arrives. Returns true when a
  // control request ended the wait early.
  bool RunEventsFor(std::chrono::milliseconds duration);
  control::StatusSnapshot TakeStatus() const;

  asio::io_context& io_;
  std::filesystem::path directory_;
  ServiceLog log_;
  EntryTable table_;
  Endpoints endpoints_;
  Relay relay_;
  std::int32_t pass_counter_ = 0;
  control::ServiceStatus status_;
  control::ControlRequests control_requests_;
  control::ControlServer control_server_;
  // Null while the service runs without one; the log says why.
  std::unique_ptr<platform::ControlChannel> control_channel_;
};

}  // namespace ostrel
