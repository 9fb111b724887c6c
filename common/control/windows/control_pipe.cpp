/*
 * Builds the security attributes for creating the control pipe. The constructor makes the two SIDs
 * first, sizes and fills an access list from them, and hangs that list on the descriptor the
 * attributes point to. These are pointers into the object's own members, so the object must
 * outlive each use of Attributes().
 */
#include "control/windows/control_pipe.h"

#include <system_error>

namespace ostrel::platform {

namespace {

[[noreturn]] void ThrowLastError(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) ThrowLastError("CreateWellKnownSid");
  sid.resize(size);
  return sid;
}

}  // namespace

ControlPipeSecurity::ControlPipeSecurity()
    : administrators_(WellKnownSid(WinBuiltinAdministratorsSid)), system_(WellKnownSid(WinLocalSystemSid)) {
  const DWORD ace_header = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
  // An ACE's last DWORD is already the start of its SID, so it is taken off the header to avoid
  // counting it twice. With SIDs of 16 and 12 bytes this gives 8 + 2 * 8 + 28 = 52 bytes.
  acl_.resize(sizeof(ACL) + 2 * ace_header + administrators_.size() + system_.size());
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION)) ThrowLastError("InitializeAcl");
  // The service itself runs as SYSTEM, or elevated in a console, and needs
  // every right to make the pipe's further instances.
  for (auto* sid : {administrators_.data(), system_.data()}) {
    if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) ThrowLastError("AddAccessAllowedAce");
  }
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) {
    ThrowLastError("InitializeSecurityDescriptor");
  }
  if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) ThrowLastError("SetSecurityDescriptorDacl");
  if (!SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    ThrowLastError("SetSecurityDescriptorControl");
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

}  // namespace ostrel::platform
