// TVarnel, the service module: the start, main loop and stop of the bridge
// service. All of its work, every socket and serial event included, runs on
// the thread that calls ServiceExecute, through one asio::io_context.
#pragma once

#include "control/control_requests.h"
#include "control/control_server.h"
#include "gateway/modbus_gateways.h"
#include "plan_apply.h"
#include "relay/endpoints.h"
#include "entries/entry_table.h"
#include "control/control_channel.h"
#include "host.h"
#include "relay/relay.h"
#include "log/service_log.h"
#include "entries/table_reader.h"
#include "tracing/trace_hub.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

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
  void ServiceReload(platform::ServiceFramework& framework) override;

  // Every exception that escapes an event handler ends up here.
  void ApplicationEvents1Exception(const std::exception& e) const;

 private:
  // Serves socket, serial and timer events, each the moment it arrives,
  // until a control request stops the io_context.
  void RunEvents();
  // The work of every 0.8 s: the status report and the log's count of lines
  // left out; the timer is re-armed for the next period each time.
  void SchedulePeriodicWork(platform::ServiceFramework& framework);
  StatusSnapshot TakeStatus() const;
  // Reads the table again, off the service's thread, then applies it to
  // the endpoints and answers; a table that cannot be read changes nothing.
  // Logged either way. A reload asked for while a read is under way gets a
  // read begun after that one, since the file may have changed since.
  void Reload(std::function<void(control::Answer)> answer);
  void ReadForReload();
  control::Answer ApplyTable(TableRead read);
  // A search of a device no entry of the table names.
  std::variant<std::unique_ptr<control::AnswerStream>, control::Error> OpenScan(const control::Request& request);

  asio::io_context& io_;
  std::filesystem::path directory_;
  ServiceLog log_;
  std::filesystem::path table_path_;
  EntryTable table_;
  TableReader table_reader_;
  // Reloads whose read is under way, and those asked for since.
  std::vector<std::function<void(control::Answer)>> reloads_reading_, reloads_waiting_;
  // Before the endpoints, which hand it what passes.
  tracing::TraceHub trace_hub_;
  // The raw endpoints and the gateway's side by side, both applying one
  // plan of the table; the gateway's, declared last, go first.
  Endpoints endpoints_;
  ModbusGateways gateways_;
  PlanApply plan_apply_;
  Relay relay_;
  asio::steady_timer periodic_;
  ServiceStatus status_;
  platform::ServiceFramework* framework_ = nullptr;
  control::ControlRequests control_requests_;
  control::ControlServer control_server_;
  // Null while the service runs without one; the log says why.
  std::unique_ptr<platform::ControlChannel> control_channel_;
};

}  // namespace ostrel
