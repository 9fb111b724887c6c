// The Linux host: runs the service in the foreground, as systemd expects of a
// Type=notify unit. SIGTERM and SIGINT are the stop request, SIGHUP the reload
// request; the event log is
// syslog; status reports go to systemd when it supervises the process.
#include "executable_dir.h"
#include "host/host_sequence.h"
#include "log/log_lines.h"
#include "host/host.h"
#include "host/linux/systemd_notify.h"
#include "host/linux/systemd_unit.h"
#include "host/command_line.h"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <syslog.h>

namespace ostrel::platform {

namespace {

class LinuxServiceHost final : public HostSequence {
 public:
  LinuxServiceHost(const ServiceIdentity& identity, asio::io_context& io, ServiceModule& module)
      : HostSequence(module), io_(io), signals_(io, SIGTERM, SIGINT), reload_signal_(io, SIGHUP) {
    // Under systemd, stderr already goes to the journal; elsewhere the operator
    // also sees event messages on the terminal.
    const int echo = std::getenv("JOURNAL_STREAM") == nullptr ? LOG_PERROR : 0;
    syslog_ident_ = std::string(identity.name);
    openlog(syslog_ident_.c_str(), LOG_PID | echo, LOG_DAEMON);
    WaitForSignal();
    WaitForReloadSignal();
  }

  ~LinuxServiceHost() override { closelog(); }

  void LogMessage(std::string_view utf8, EventType type) override {
    syslog(type == EventType::Error ? LOG_ERR : LOG_INFO, "%.*s", static_cast<int>(utf8.size()), utf8.data());
  }

  void ReportStatus(std::string_view summary) override {
    notifier_.Notify("STATUS=" + std::string(summary) + "\nWATCHDOG=1");
  }

  void ReportReloading(bool reloading) override { notifier_.Notify(reloading ? "RELOADING=1" : "READY=1"); }

  // systemd names each run of a unit in INVOCATION_ID; a run by hand has none.
  bool Foreground() const override { return foreground_; }

 private:
  bool TakeStopRequest() override { return std::exchange(stop_requested_, false); }
  bool TakeReloadRequest() override { return std::exchange(reload_requested_, false); }
  void EnterRunning() override { notifier_.Notify("READY=1\nSTATUS=Running"); }
  void EnterStopping() override { notifier_.Notify("STOPPING=1"); }

  void WaitForSignal() {
    signals_.async_wait([this](const std::error_code& ec, int) {
      if (ec) return;
      stop_requested_ = true;
      io_.stop();
      WaitForSignal();
    });
  }

  // SIGHUP re-reads the table, as daemons do; a terminal that closes no
  // longer ends a foreground run.
  void WaitForReloadSignal() {
    reload_signal_.async_wait([this](const std::error_code& ec, int) {
      if (ec) return;
      reload_requested_ = true;
      io_.stop();
      WaitForReloadSignal();
    });
  }

  asio::io_context& io_;
  asio::signal_set signals_;
  asio::signal_set reload_signal_;
  SystemdNotifier notifier_;
  std::string syslog_ident_;
  bool stop_requested_ = false;
  bool reload_requested_ = false;
  bool foreground_ = std::getenv("INVOCATION_ID") == nullptr;
};

int ExitCode(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kStopped: return EXIT_SUCCESS;
    case RunOutcome::kConfigurationError: return kExitConfigurationError;
    default: return EXIT_FAILURE;
  }
}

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

// The outcomes of INSTALL and UNINSTALL.
int Succeeded(const CommandLine& command, const std::string& text) {
  if (!command.Has(Modifier::kSilent)) std::cout << text << std::endl;
  return EXIT_SUCCESS;
}

int Failed(const std::string& text) {
  std::cerr << text << std::endl;
  return EXIT_FAILURE;
}

}  // namespace

int RunServiceApplication(const CommandLine& command, const ServiceIdentity& identity, asio::io_context& io,
                          ServiceModule& module) {
  // A peer that vanished must cost one failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (command.verb == Verb::kInstall) {
    if (const auto reason = InstallSystemdUnit(identity, ExecutablePath())) {
      return Failed(log_lines::InstallFailed(identity.display_name, *reason));
    }
    return Succeeded(command, log_lines::InstallSucceeded());
  }
  if (command.verb == Verb::kUninstall) {
    if (const auto reason = UninstallSystemdUnit(identity)) {
      return Failed(log_lines::UninstallFailed(identity.display_name, *reason));
    }
    return Succeeded(command, log_lines::UninstallSucceeded());
  }
  RaiseOpenFileLimit();
  LinuxServiceHost host(identity, io, module);
  return ExitCode(host.Run());
}

}  // namespace ostrel::platform
