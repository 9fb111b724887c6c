// The Linux host: runs the service in the foreground, as systemd expects of a
// Type=notify unit. SIGTERM and SIGINT are the stop request; the event log is
// syslog; status reports go to systemd when it supervises the process.
#include "platform/host.h"
#include "platform/linux/systemd_notify.h"
#include "platform/linux/systemd_unit.h"
#include "platform/service_switches.h"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <syslog.h>

namespace ostrel::platform {

namespace {

class LinuxServiceHost final : public ServiceFramework {
 public:
  LinuxServiceHost(const ServiceIdentity& identity, asio::io_context& io, ServiceModule& module)
      : module_(module), io_(io), signals_(io, SIGTERM, SIGINT) {
    // Under systemd, stderr already goes to the journal; elsewhere the operator
    // also sees event messages on the terminal.
    const int echo = std::getenv("JOURNAL_STREAM") == nullptr ? LOG_PERROR : 0;
    syslog_ident_ = std::string(identity.name);
    openlog(syslog_ident_.c_str(), LOG_PID | echo, LOG_DAEMON);
    WaitForSignal();
  }

  ~LinuxServiceHost() override { closelog(); }

  int Run() {
    bool started = true;
    try {
      module_.ServiceStart(*this, started);
    } catch (const ConfigurationError& e) {
      LogMessage("Service failed on start: " + std::string(e.what()), EventType::Error);
      return kExitConfigurationError;
    } catch (const std::exception& e) {
      LogMessage("Service failed on start: " + std::string(e.what()), EventType::Error);
      return EXIT_FAILURE;
    }
    if (!started) return EXIT_FAILURE;
    notifier_.Notify("READY=1\nSTATUS=Running");
    module_.ServiceExecute(*this);
    return EXIT_SUCCESS;
  }

  void LogMessage(std::string_view utf8, EventType type) override {
    syslog(type == EventType::Error ? LOG_ERR : LOG_INFO, "%.*s", static_cast<int>(utf8.size()), utf8.data());
  }

  void ReportStatus() override { notifier_.Notify("STATUS=Running\nWATCHDOG=1"); }

  void ProcessRequests() override {
    if (!stop_requested_ || terminated_) return;
    notifier_.Notify("STOPPING=1");
    bool stopped = true;
    try {
      module_.ServiceStop(*this, stopped);
    } catch (const std::exception& e) {
      LogMessage("Service failed on stop: " + std::string(e.what()), EventType::Error);
    }
    // A refused stop is forgotten; the next signal asks again.
    if (!stopped) stop_requested_ = false;
    terminated_ = stopped;
  }

  bool Terminated() const override { return terminated_; }

 private:
  void WaitForSignal() {
    signals_.async_wait([this](const std::error_code& ec, int) {
      if (ec) return;
      stop_requested_ = true;
      io_.stop();
      WaitForSignal();
    });
  }

  ServiceModule& module_;
  asio::io_context& io_;
  asio::signal_set signals_;
  SystemdNotifier notifier_;
  std::string syslog_ident_;
  bool stop_requested_ = false;
  bool terminated_ = false;
};

// Every listener and client connection holds a descriptor, and the soft
// limit a service is usually given (1024) is below what a full table with a
// few clients per entry needs. The events are waited for with epoll, which
// has no limit of its own, so the service takes all the hard limit allows.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

int Report(const ServiceSwitches& switches, const ServiceIdentity& identity, const std::string& reason,
           const char* success, const char* verb) {
  if (reason.empty()) {
    if (!switches.silent) std::cout << success << std::endl;
    return EXIT_SUCCESS;
  }
  std::cerr << "Service \"" << identity.display_name << "\" failed to " << verb << " with error: \"" << reason
            << "\"" << std::endl;
  return EXIT_FAILURE;
}

}  // namespace

int RunServiceApplication(int argc, char* argv[], const ServiceIdentity& identity, asio::io_context& io,
                          ServiceModule& module) {
  // A peer that vanished must cost one failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  const ServiceSwitches switches = ParseServiceSwitches(argc, argv);
  if (switches.install) {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return Report(switches, identity, InstallSystemdUnit(identity, exe), "Service installed successfully",
                  "install");
  }
  if (switches.uninstall) {
    return Report(switches, identity, UninstallSystemdUnit(identity), "Service uninstalled successfully",
                  "uninstall");
  }
  RaiseOpenFileLimit();
  LinuxServiceHost host(identity, io, module);
  return host.Run();
}

}  // namespace ostrel::platform
