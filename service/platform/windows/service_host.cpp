// The Windows host. Started by the service control manager, it runs the
// module on the service thread that the dispatcher creates and answers stop
// and shutdown requests; started by hand, it runs the same sequence in the
// console until Ctrl+C. It also installs and removes the service and writes
// the event log under the service's name.
#include "platform/host.h"
#include "platform/service_switches.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <windows.h>
#include <winsvc.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>

namespace ostrel::platform {

namespace {

constexpr DWORD kWaitHintMs = 5000;
// How long uninstalling waits for a running service to stop before it marks
// the service for deletion all the same.
constexpr DWORD kStopWaitMs = 6 * kWaitHintMs;
constexpr DWORD kStopPollMs = 100;

constexpr wchar_t kEventLogKeyPrefix[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Texts inside the service are UTF-8; messages of the C run-time arrive in the
// ANSI code page instead and are read as such.
std::wstring ToWide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  UINT code_page = CP_UTF8;
  int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) {
    code_page = CP_ACP;
    n = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  }
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::wstring SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return text;
}

std::wstring ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// A service handle that closes itself.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// The event-log messages point at this program's message table, whose one
// message is its first insertion string; without the registration the event
// viewer still shows the text, under a complaint about the missing source.
DWORD RegisterEventMessages(const std::wstring& source, const std::wstring& message_file) {
  HKEY key = nullptr;
  const std::wstring path = kEventLogKeyPrefix + source;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  status =
      RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(message_file.c_str()),
                     static_cast<DWORD>((message_file.size() + 1) * sizeof(wchar_t)));
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
  }
  RegCloseKey(key);
  return static_cast<DWORD>(status);
}

void UnregisterEventMessages(const std::wstring& source) {
  const std::wstring path = kEventLogKeyPrefix + source;
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

DWORD Install(const std::wstring& name, const std::wstring& display_name) {
  const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) return GetLastError();
  const std::wstring exe = ExecutablePath();
  const std::wstring command = L"\"" + exe + L"\"";
  const ScHandle service(CreateServiceW(manager.get(), name.c_str(), display_name.c_str(), SERVICE_ALL_ACCESS,
                                        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                        command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return GetLastError();
  const DWORD status = RegisterEventMessages(name, exe);
  if (status != ERROR_SUCCESS) DeleteService(service.get());
  return status;
}

// Asks a running service to stop and waits, within bounds, until it has.
void StopAndWait(SC_HANDLE service) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED) return;
  if (status.dwCurrentState != SERVICE_STOP_PENDING) ControlService(service, SERVICE_CONTROL_STOP, &status);
  for (DWORD waited = 0; waited < kStopWaitMs; waited += kStopPollMs) {
    if (!QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED) return;
    Sleep(kStopPollMs);
  }
}

DWORD Uninstall(const std::wstring& name) {
  const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return GetLastError();
  const ScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) return GetLastError();
  StopAndWait(service.get());
  if (!DeleteService(service.get())) return GetLastError();
  UnregisterEventMessages(name);
  return ERROR_SUCCESS;
}

void WriteStandardError(const std::wstring& text) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const std::wstring line = text + L"\r\n";
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(err, &mode)) {
    WriteConsoleW(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  const int size = static_cast<int>(line.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, line.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, line.data(), size, bytes.data(), n, nullptr, nullptr);
  WriteFile(err, bytes.data(), static_cast<DWORD>(n), &written, nullptr);
}

// The outcome of INSTALL or UNINSTALL. A failure also goes to standard error,
// for scripts that run the program where nobody sees the box.
int Tell(const ServiceSwitches& switches, const std::wstring& display_name, DWORD error, const wchar_t* success,
         const wchar_t* verb) {
  if (error == ERROR_SUCCESS) {
    if (!switches.silent) MessageBoxW(nullptr, success, display_name.c_str(), MB_OK | MB_ICONINFORMATION);
    return EXIT_SUCCESS;
  }
  const std::wstring text =
      L"Service \"" + display_name + L"\" failed to " + verb + L" with error: \"" + SystemErrorText(error) + L"\"";
  WriteStandardError(text);
  MessageBoxW(nullptr, text.c_str(), display_name.c_str(), MB_OK | MB_ICONERROR);
  return EXIT_FAILURE;
}

// Runs the module's sequence and serves stop requests, which another thread
// raises in stop_requested. Under the service control manager it reports each
// state change; in a console it has nobody to report to and echoes event-log
// messages to standard error instead.
class WindowsServiceHost final : public ServiceFramework {
 public:
  WindowsServiceHost(const ServiceIdentity& identity, ServiceModule& module, std::atomic<bool>& stop_requested)
      : module_(module),
        stop_requested_(stop_requested),
        event_source_(RegisterEventSourceW(nullptr, ToWide(identity.name).c_str())) {}

  ~WindowsServiceHost() override {
    if (event_source_ != nullptr) DeregisterEventSource(event_source_);
  }

  WindowsServiceHost(const WindowsServiceHost&) = delete;
  WindowsServiceHost& operator=(const WindowsServiceHost&) = delete;

  void AttachStatusHandle(SERVICE_STATUS_HANDLE status_handle) { status_handle_ = status_handle; }

  int Run() {
    SetState(SERVICE_START_PENDING);
    bool started = true;
    try {
      module_.ServiceStart(*this, started);
    } catch (const std::exception& e) {
      return Fail("start", e);
    }
    if (!started) {
      SetState(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, kStartRefused);
      return EXIT_FAILURE;
    }
    SetState(SERVICE_RUNNING);
    try {
      module_.ServiceExecute(*this);
    } catch (const std::exception& e) {
      return Fail("execute", e);
    }
    SetState(SERVICE_STOPPED);
    return EXIT_SUCCESS;
  }

  void LogMessage(std::string_view utf8, EventType type) override {
    const std::wstring text = ToWide(utf8);
    if (status_handle_ == nullptr) WriteStandardError(text);
    if (event_source_ == nullptr) return;
    const wchar_t* strings[] = {text.c_str()};
    const WORD event_type = type == EventType::Error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE;
    ReportEventW(event_source_, event_type, 0, 0, nullptr, 1, 0, strings, nullptr);
  }

  void ReportStatus() override { SetState(state_); }

  void ProcessRequests() override {
    if (terminated_ || !stop_requested_.exchange(false)) return;
    SetState(SERVICE_STOP_PENDING);
    bool stopped = true;
    try {
      module_.ServiceStop(*this, stopped);
    } catch (const std::exception& e) {
      LogMessage(std::string("Service failed on stop: ") + e.what(), EventType::Error);
    }
    terminated_ = stopped;
    // A refused stop leaves the service running; the next request asks again.
    if (!stopped) SetState(SERVICE_RUNNING);
  }

  bool Terminated() const override { return terminated_; }

 private:
  int Fail(const char* event, const std::exception& e) {
    LogMessage(std::string("Service failed on ") + event + ": " + e.what(), EventType::Error);
    SetState(SERVICE_STOPPED, ERROR_EXCEPTION_IN_SERVICE);
    return EXIT_FAILURE;
  }

  void SetState(DWORD state, DWORD exit_code = NO_ERROR, DWORD service_exit_code = 0) {
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    check_point_ = pending && state == state_ ? check_point_ + 1 : (pending ? 1 : 0);
    state_ = state;
    if (status_handle_ == nullptr) return;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exit_code;
    status.dwServiceSpecificExitCode = service_exit_code;
    status.dwCheckPoint = check_point_;
    status.dwWaitHint = kWaitHintMs;
    SetServiceStatus(status_handle_, &status);
  }

  // The service-specific exit code of a start that the module refused.
  static constexpr DWORD kStartRefused = 1;

  ServiceModule& module_;
  std::atomic<bool>& stop_requested_;
  HANDLE event_source_;
  SERVICE_STATUS_HANDLE status_handle_ = nullptr;
  bool terminated_ = false;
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
  int exit_code = EXIT_SUCCESS;
};
HostedService g_hosted;

// Runs on the dispatcher or console-control thread. Stopping io from its own
// thread ends the module's current wait, so the stop is served at once.
void RequestStop() {
  g_hosted.stop_requested = true;
  asio::post(*g_hosted.io, [] { g_hosted.io->stop(); });
}

DWORD WINAPI HandleControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      RequestStop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  WindowsServiceHost host(*g_hosted.identity, *g_hosted.module, g_hosted.stop_requested);
  const SERVICE_STATUS_HANDLE status_handle =
      RegisterServiceCtrlHandlerExW(g_hosted.name.c_str(), HandleControl, nullptr);
  if (status_handle == nullptr) {
    g_hosted.exit_code = EXIT_FAILURE;
    return;
  }
  host.AttachStatusHandle(status_handle);
  g_hosted.exit_code = host.Run();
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
  WindowsServiceHost host(*g_hosted.identity, *g_hosted.module, g_hosted.stop_requested);
  SetConsoleCtrlHandler(HandleConsoleControl, TRUE);
  return host.Run();
}

}  // namespace

int RunServiceApplication(int argc, char* argv[], const ServiceIdentity& identity, asio::io_context& io,
                          ServiceModule& module) {
  const ServiceSwitches switches = ParseServiceSwitches(argc, argv);
  const std::wstring name = ToWide(identity.name);
  const std::wstring display_name = ToWide(identity.display_name);
  if (switches.install) {
    return Tell(switches, display_name, Install(name, display_name), L"Service installed successfully", L"install");
  }
  if (switches.uninstall) {
    return Tell(switches, display_name, Uninstall(name), L"Service uninstalled successfully", L"uninstall");
  }
  g_hosted.identity = &identity;
  g_hosted.module = &module;
  g_hosted.io = &io;
  g_hosted.name = name;
  SERVICE_TABLE_ENTRYW table[] = {{g_hosted.name.data(), ServiceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return g_hosted.exit_code;
  const DWORD error = GetLastError();
  if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return RunInConsole();
  WriteStandardError(L"Service \"" + display_name + L"\" cannot start: \"" + SystemErrorText(error) + L"\"");
  return EXIT_FAILURE;
}

}  // namespace ostrel::platform
