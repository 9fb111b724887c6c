// The Windows host. Started by the service control manager, it runs the
// module on the service thread that the dispatcher creates and answers stop
// and shutdown requests; started by hand, it runs the same sequence in the
// console until Ctrl+C. It writes the event log under the service's name.
// Installing and removing the service is service_install.cpp's.
#include "host/command_line.h"
#include "host/host_sequence.h"
#include "log/log_lines.h"
#include "host/host.h"
#include "host/windows/service_install.h"
#include "platform/windows/standard_error.h"
#include "windows/wide_text.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <windows.h>
#include <winsvc.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace ostrel::platform {

namespace {

constexpr DWORD kWaitHintMs = 5000;

// Serves the module's sequence and its stop requests, which another thread
// raises in stop_requested. Under the service control manager it reports each
// state change; in a console it has nobody to report to and echoes event-log
// messages to standard error instead.
class WindowsServiceHost final : public HostSequence {
 public:
  WindowsServiceHost(const ServiceIdentity& identity, ServiceModule& module, std::atomic<bool>& stop_requested,
                     std::atomic<bool>& reload_requested)
      : HostSequence(module),
        stop_requested_(stop_requested),
        reload_requested_(reload_requested),
        event_source_(RegisterEventSourceW(nullptr, WidenOwnText(identity.name).c_str())) {}

  ~WindowsServiceHost() override {
    if (event_source_ != nullptr) DeregisterEventSource(event_source_);
  }

  WindowsServiceHost(const WindowsServiceHost&) = delete;
  WindowsServiceHost& operator=(const WindowsServiceHost&) = delete;

  void AttachStatusHandle(SERVICE_STATUS_HANDLE status_handle) { status_handle_ = status_handle; }

  // Runs the sequence and reports how it ended; returns the process exit code.
  int RunAndReport() {
    SetState(SERVICE_START_PENDING);
    switch (Run()) {
      case RunOutcome::kStopped:
        SetState(SERVICE_STOPPED);
        return EXIT_SUCCESS;
      case RunOutcome::kStartRefused:
        SetState(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, kStartRefused);
        return EXIT_FAILURE;
      case RunOutcome::kConfigurationError:
        // The same code the Linux host exits with, so that whoever watches
        // the service tells a table to mend from a fault to retry.
        SetState(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, kExitConfigurationError);
        return kExitConfigurationError;
      case RunOutcome::kStartFailed:
      case RunOutcome::kExecuteFailed:
        break;
    }
    SetState(SERVICE_STOPPED, ERROR_EXCEPTION_IN_SERVICE);
    return EXIT_FAILURE;
  }

  void LogMessage(std::string_view utf8, EventType type) override {
    const std::wstring text = WidenOwnText(utf8);
    if (status_handle_ == nullptr) WriteStandardError(text);
    if (event_source_ == nullptr) return;
    const wchar_t* strings[] = {text.c_str()};
    const WORD event_type = type == EventType::Error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE;
    ReportEventW(event_source_, event_type, 0, 0, nullptr, 1, 0, strings, nullptr);
  }

  void ReportStatus(std::string_view) override { SetState(state_); }
  // Without the service control manager it runs in a console.
  bool Foreground() const override { return status_handle_ == nullptr; }
  // The service control manager has no state for a reload: it runs on.
  void ReportReloading(bool) override {}

 private:
  bool TakeStopRequest() override { return stop_requested_.exchange(false); }
  bool TakeReloadRequest() override { return reload_requested_.exchange(false); }
  void EnterRunning() override { SetState(SERVICE_RUNNING); }
  void EnterStopping() override { SetState(SERVICE_STOP_PENDING); }

  void SetState(DWORD state, DWORD exit_code = NO_ERROR, DWORD service_exit_code = 0) {
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    check_point_ = pending && state == state_ ? check_point_ + 1 : (pending ? 1 : 0);
    state_ = state;
    if (status_handle_ == nullptr) return;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PARAMCHANGE : 0;
    status.dwWin32ExitCode = exit_code;
    status.dwServiceSpecificExitCode = service_exit_code;
    status.dwCheckPoint = check_point_;
    status.dwWaitHint = kWaitHintMs;
    SetServiceStatus(status_handle_, &status);
  }

  // The service-specific exit code of a start that the module refused.
  static constexpr DWORD kStartRefused = 1;

  std::atomic<bool>& stop_requested_;
  std::atomic<bool>& reload_requested_;
  HANDLE event_source_;
  SERVICE_STATUS_HANDLE status_handle_ = nullptr;
  DWORD state_ = SERVICE_STOPPED;
  DWORD check_point_ = 0;
};

// The service control manager calls ServiceMain and the console calls its
// control handler without a context of ours, so the process keeps the one
// service it hosts here. The stop request outlives the host, so a late
// control request never reaches a host that is gone.
struct HostedService {
  const ServiceIdentity* identity = nullptr;
  ServiceModule* module = nullptr;
  asio::io_context* io = nullptr;
  std::wstring name;
  std::atomic<bool> stop_requested = false;
  std::atomic<bool> reload_requested = false;
  int exit_code = EXIT_SUCCESS;
};
HostedService g_hosted;

// Runs on the dispatcher or console-control thread. Stopping io from its own
// thread ends the module's current wait, so the stop is served at once.
void RequestStop() {
  g_hosted.stop_requested = true;
  asio::post(*g_hosted.io, [] { g_hosted.io->stop(); });
}

// The table was saved: "sc control Varnel paramchange" applies it.
void RequestReload() {
  g_hosted.reload_requested = true;
  asio::post(*g_hosted.io, [] { g_hosted.io->stop(); });
}

DWORD WINAPI HandleControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      RequestStop();
      return NO_ERROR;
    case SERVICE_CONTROL_PARAMCHANGE:
      RequestReload();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  WindowsServiceHost host(*g_hosted.identity, *g_hosted.module, g_hosted.stop_requested, g_hosted.reload_requested);
  const SERVICE_STATUS_HANDLE status_handle =
      RegisterServiceCtrlHandlerExW(g_hosted.name.c_str(), HandleControl, nullptr);
  if (status_handle == nullptr) {
    g_hosted.exit_code = EXIT_FAILURE;
    return;
  }
  host.AttachStatusHandle(status_handle);
  g_hosted.exit_code = host.RunAndReport();
}

BOOL WINAPI HandleConsoleControl(DWORD control) {
  switch (control) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      RequestStop();
      return TRUE;
    default:
      return FALSE;
  }
}

int RunInConsole() {
  WindowsServiceHost host(*g_hosted.identity, *g_hosted.module, g_hosted.stop_requested, g_hosted.reload_requested);
  SetConsoleCtrlHandler(HandleConsoleControl, TRUE);
  return host.RunAndReport();
}

}  // namespace

int RunServiceApplication(const CommandLine& command, const ServiceIdentity& identity, asio::io_context& io,
                          ServiceModule& module) {
  if (command.verb == Verb::kInstall || command.verb == Verb::kUninstall) return InstallOrUninstall(command, identity);
  g_hosted.identity = &identity;
  g_hosted.module = &module;
  g_hosted.io = &io;
  g_hosted.name = WidenOwnText(identity.name);
  SERVICE_TABLE_ENTRYW table[] = {{g_hosted.name.data(), ServiceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return g_hosted.exit_code;
  const DWORD error = GetLastError();
  if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return RunInConsole();
  WriteStandardError(
      WidenOwnText(log_lines::ServiceCannotStart(identity.display_name, Narrow(SystemMessage(error), CP_UTF8))));
  return EXIT_FAILURE;
}

}  // namespace ostrel::platform
