// Installing and removing the service: its registration with the service
// control manager, and the event-log source that names this program's
// message table. The outcome goes to the operator in a message box.
#include "host/windows/service_install.h"

#include "executable_dir.h"
#include "log/log_lines.h"
#include "host/windows/program_folder_rights.h"
#include "platform/windows/standard_error.h"
#include "windows/wide_text.h"

#include <windows.h>
#include <winsvc.h>

#include <cstdlib>
#include <string>

namespace ostrel::platform {

namespace {

// How long uninstalling waits for a running service to stop before it marks
// the service for deletion all the same: six times the wait hint the host
// gives the service control manager.
constexpr DWORD kStopWaitMs = 6 * 5000;
constexpr DWORD kStopPollMs = 100;

constexpr wchar_t kEventLogKeyPrefix[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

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
  const std::wstring exe = ExecutablePath().wstring();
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

// The outcome of INSTALL or UNINSTALL. A failure also goes to standard error,
// for scripts that run the program where nobody sees the box.
// failure is the reason in UTF-8, empty on success.
int Tell(const CommandLine& command, const ServiceIdentity& identity, const std::string& failure) {
  const bool install = command.verb == Verb::kInstall;
  const std::wstring display_name = WidenOwnText(identity.display_name);
  if (failure.empty()) {
    if (!command.Has(Modifier::kSilent)) {
      const std::string text = install ? log_lines::InstallSucceeded() : log_lines::UninstallSucceeded();
      MessageBoxW(nullptr, WidenOwnText(text).c_str(), display_name.c_str(), MB_OK | MB_ICONINFORMATION);
    }
    return EXIT_SUCCESS;
  }
  const std::wstring text = WidenOwnText(install ? log_lines::InstallFailed(identity.display_name, failure)
                                                 : log_lines::UninstallFailed(identity.display_name, failure));
  WriteStandardError(text);
  MessageBoxW(nullptr, text.c_str(), display_name.c_str(), MB_OK | MB_ICONERROR);
  return EXIT_FAILURE;
}

std::string FailureText(DWORD error) {
  return error == ERROR_SUCCESS ? std::string() : Narrow(SystemMessage(error), CP_UTF8);
}

}  // namespace

int InstallOrUninstall(const CommandLine& command, const ServiceIdentity& identity) {
  const std::wstring name = WidenOwnText(identity.name);
  if (command.verb == Verb::kUninstall) return Tell(command, identity, FailureText(Uninstall(name)));
  // A program that others may replace must not become a LocalSystem service.
  if (const auto problem = ProgramFolderRightsProblem(ExecutablePath())) return Tell(command, identity, *problem);
  return Tell(command, identity, FailureText(Install(name, WidenOwnText(identity.display_name))));
}

}  // namespace ostrel::platform
