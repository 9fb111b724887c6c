// What the service needs from whatever hosts it: a service control manager on
// Windows, systemd (or a terminal) on Linux. The host installs or removes the
// service, or runs the start, loop and stop sequence on the calling thread. The system's own code sees only these two interfaces.
#pragma once

#include <stdexcept>
#include <string_view>

namespace asio {
class io_context;
}

namespace ostrel {
struct CommandLine;
}

namespace ostrel::platform {

enum class EventType { Error = 1, Information = 4 };

struct ServiceIdentity {
  std::string_view name;          // also the event-log source
  std::string_view display_name;  // UTF-8
};

// A start failure that no restart can cure, such as a table that cannot be
// read. The Linux host exits with kExitConfigurationError for it, the code
// the systemd unit names in RestartPreventExitStatus=; the Windows host
// reports the same code to the service control manager as its own.
class ConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
inline constexpr int kExitConfigurationError = 78;  // EX_CONFIG of <sysexits.h>

// Calls the module may make on its host while it runs.
class ServiceFramework {
 public:
  virtual ~ServiceFramework() = default;
  virtual void LogMessage(std::string_view utf8, EventType type) = 0;
  // Tells the host the service is alive; called every few hundred
  // milliseconds. summary says in one line what it is doing, for hosts that
  // show one ("4 of 4 ports listening, 6 clients, serial: 2 open, 1 lost").
  virtual void ReportStatus(std::string_view summary) = 0;
  // A reload of the table begins, or has ended and the service runs on.
  virtual void ReportReloading(bool reloading) = 0;
  // Serves pending control requests without waiting; a stop request runs
  // ServiceStop from here.
  virtual void ProcessRequests() = 0;
  virtual bool Terminated() const = 0;
  // Started by hand rather than by a service manager (systemd, the Windows
  // service control manager): an operator watches its terminal.
  virtual bool Foreground() const { return false; }
};

// The sequence the host drives, always on one thread: ServiceStart, then, if
// it left started set, ServiceExecute, which returns once a ServiceStop that
// left stopped set has terminated the service.
// HostSequence (host_sequence.h) drives it, once for every host.
class ServiceModule {
 public:
  virtual ~ServiceModule() = default;
  virtual void ServiceStart(ServiceFramework& framework, bool& started) = 0;
  virtual void ServiceExecute(ServiceFramework& framework) = 0;
  virtual void ServiceStop(ServiceFramework& framework, bool& stopped) = 0;
  // The host was asked to apply the table again (SIGHUP, PARAMCHANGE).
  virtual void ServiceReload(ServiceFramework& framework) = 0;
};

// The program's whole life after main has read its command line: installs or
// removes the service, or runs it; returns the process exit code.
// io is the context on which the module runs its events. A control request
// (stop, reload) must reach the loop at once: the host records it and stops io from
// io's own thread (a signal handler on io, or a handler posted to it), which
// ends the module's current wait; ProcessRequests then serves it.
int RunServiceApplication(const CommandLine& command, const ServiceIdentity& identity, asio::io_context& io,
                          ServiceModule& module);

}  // namespace ostrel::platform
