// The control channel's named pipe, shared by the service and its client.
#pragma once

#include <windows.h>

#include <vector>

namespace ostrel::platform {

inline constexpr wchar_t kControlPipeName[] = L"\\\\.\\pipe\\ostrel";
// The service whose account may serve the pipe (TVarnel's kServiceName).
inline constexpr wchar_t kControlServiceName[] = L"Varnel";

// The pipe's security descriptor, built from well-known SIDs rather than
// names, which differ by the system's language: Administrators and SYSTEM
// may connect, nobody else, and nothing is inherited.
class ControlPipeSecurity {
 public:
  // Throws std::system_error when the system cannot build it.
  ControlPipeSecurity();
  ControlPipeSecurity(const ControlPipeSecurity&) = delete;
  ControlPipeSecurity& operator=(const ControlPipeSecurity&) = delete;

  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

 private:
  std::vector<BYTE> administrators_;
  std::vector<BYTE> system_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace ostrel::platform
