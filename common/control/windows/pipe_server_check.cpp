/*
 * Decides whether the program at the other end of a connected pipe is one whose answers count. It
 * goes from the pipe to the server's process id, from there to the process's token and the user in
 * it, and compares that user's SID with the accepted ones. Whatever cannot be found out about the
 * server is reported as a problem, so a failed lookup never passes as a match.
 */
#include "control/windows/pipe_server_check.h"

#include "control/windows/control_pipe.h"
#include "windows/wide_text.h"

#include <sddl.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace ostrel::platform {

namespace {

std::string SystemText(DWORD error) { return Narrow(SystemMessage(error), CP_UTF8); }

// unique_ptr skips the deleter for null, which is how OpenProcess and OpenProcessToken report
// failure. Functions that fail with INVALID_HANDLE_VALUE do not fit this type.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Service handles are closed by CloseServiceHandle, not CloseHandle, hence a second deleter.
struct ServiceCloser {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using OwnedService = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceCloser>;

// The user a process runs as, as its token says; empty when it cannot be read.
std::vector<BYTE> TokenUserOf(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  const OwnedHandle token(raw);
  DWORD size = 0;
  // Called without a buffer, this fails but sets the size needed; the second call fills a buffer
  // of that size.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  // The SID found above lies inside buffer, which ends with this function, so its bytes are copied
  // out.
  std::vector<BYTE> copy(GetLengthSid(sid));
  CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
  return copy;
}

// The account the service is configured to run as; empty when it is not
// installed, runs as LocalSystem, or cannot be asked.
std::vector<BYTE> ServiceAccount() {
  const OwnedService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return {};
  const OwnedService service(OpenServiceW(manager.get(), kControlServiceName, SERVICE_QUERY_CONFIG));
  if (!service) return {};
  DWORD size = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !QueryServiceConfigW(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()), size,
                                        &size)) {
    return {};
  }
  const wchar_t* name = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data())->lpServiceStartName;
  // LocalSystem needs no SID from here, since PipeServerProblem has accepted it before it asks for
  // the service's account.
  if (name == nullptr || *name == L'\0' || lstrcmpiW(name, L"LocalSystem") == 0) return {};
  // ".\user" names an account of this computer.
  if (name[0] == L'.' && name[1] == L'\\') name += 2;
  DWORD sid_size = 0;
  DWORD domain_size = 0;
  SID_NAME_USE use{};
  // Another call made only for the sizes. The domain is not used, but the second call needs room
  // for it.
  LookupAccountNameW(nullptr, name, nullptr, &sid_size, nullptr, &domain_size, &use);
  std::vector<BYTE> sid(sid_size);
  std::vector<wchar_t> domain(domain_size);
  if (sid_size == 0 || !LookupAccountNameW(nullptr, name, sid.data(), &sid_size, domain.data(), &domain_size, &use)) {
    return {};
  }
  return sid;
}

// Needs a SID that is not empty. The system allocates the text, so it is given back with
// LocalFree.
std::string SidText(const std::vector<BYTE>& sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text)) return "?";
  std::string narrow = Narrow(text, CP_UTF8);
  LocalFree(text);
  return narrow;
}

// An empty SID stands for one that could not be read and equals nothing, not even another empty
// one; otherwise two failed lookups would count as the same user.
bool Same(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  return !a.empty() && !b.empty() && EqualSid(const_cast<BYTE*>(a.data()), const_cast<BYTE*>(b.data()));
}

}  // namespace

std::optional<std::string> PipeServerProblem(HANDLE pipe) {
  const std::string name = Narrow(kControlPipeName, CP_UTF8);
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &pid)) {
    return "cannot tell who serves " + name + ": " + SystemText(GetLastError());
  }
  const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return "cannot tell who serves " + name + " (process " + std::to_string(pid) + "): " + SystemText(GetLastError());
  const std::vector<BYTE> server = TokenUserOf(process.get());
  if (server.empty()) {
    return "cannot tell who serves " + name + " (process " + std::to_string(pid) + "): " + SystemText(GetLastError());
  }
  if (IsWellKnownSid(const_cast<BYTE*>(server.data()), WinLocalSystemSid)) return std::nullopt;
  // The service manager is asked only when the server does not run as the caller.
  if (Same(server, TokenUserOf(GetCurrentProcess())) || Same(server, ServiceAccount())) return std::nullopt;
  return "the program serving " + name + " is not the service: it runs as " + SidText(server) +
         ", neither LocalSystem, nor the service's account, nor this user";
}

}  // namespace ostrel::platform
