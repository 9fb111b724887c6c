// Looks at the service's control pipe from outside, as any Windows program
// would, for the Wine tests:
//   pipe_probe sddl      prints the pipe's access list as the system reads it back
//   pipe_probe ask VERB VERSION
//                        sends {"version":VERSION,"request":"VERB"} and a line
//                        break, prints the answer line
//   pipe_probe paramchange SERVICE
//                        sends the service the control that a changed
//                        configuration sends, as `sc control` would
// Exits 3 when the pipe does not exist, 1 on any other failure.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const wchar_t kPipe[] = L"\\\\.\\pipe\\ostrel";

HANDLE OpenPipe(DWORD access) {
  const HANDLE pipe = CreateFileW(kPipe, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    std::fprintf(stderr, "cannot open the pipe: error %lu\n", error);
    std::exit(error == ERROR_FILE_NOT_FOUND ? 3 : 1);
  }
  return pipe;
}

int PrintAccessList() {
  const HANDLE pipe = OpenPipe(READ_CONTROL | GENERIC_READ);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  const DWORD rc = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, &dacl, nullptr, &descriptor);
  CloseHandle(pipe);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "GetSecurityInfo: error %lu\n", rc);
    return 1;
  }
  char* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    std::fprintf(stderr, "cannot convert the descriptor: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("%s\n", text);
  LocalFree(text);
  LocalFree(descriptor);
  return 0;
}

int Ask(const char* verb, const char* version) {
  const HANDLE pipe = OpenPipe(GENERIC_READ | GENERIC_WRITE);
  const std::string line = std::string("{\"version\":") + version + ",\"request\":\"" + verb + "\"}\n";
  DWORD done = 0;
  if (!WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &done, nullptr)) {
    std::fprintf(stderr, "cannot write: error %lu\n", GetLastError());
    return 1;
  }
  std::string answer;
  char buffer[4096];
  while (answer.find('\n') == std::string::npos) {
    if (!ReadFile(pipe, buffer, sizeof buffer, &done, nullptr) || done == 0) {
      std::fprintf(stderr, "no answer: error %lu\n", GetLastError());
      return 1;
    }
    answer.append(buffer, done);
  }
  CloseHandle(pipe);
  std::fwrite(answer.data(), 1, answer.find('\n') + 1, stdout);
  return 0;
}

int ParamChange(const char* service_name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    std::fprintf(stderr, "OpenSCManager: error %lu\n", GetLastError());
    return 1;
  }
  SC_HANDLE service = OpenServiceA(manager, service_name, SERVICE_PAUSE_CONTINUE);
  SERVICE_STATUS status{};
  const BOOL sent = service != nullptr && ControlService(service, SERVICE_CONTROL_PARAMCHANGE, &status);
  const DWORD error = GetLastError();
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (!sent) {
    std::fprintf(stderr, "ControlService: error %lu\n", error);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && std::strcmp(argv[1], "sddl") == 0) return PrintAccessList();
  if (argc == 4 && std::strcmp(argv[1], "ask") == 0) return Ask(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "paramchange") == 0) return ParamChange(argv[2]);
  std::fprintf(stderr, "usage: pipe_probe sddl | ask VERB VERSION | paramchange SERVICE\n");
  return 2;
}
