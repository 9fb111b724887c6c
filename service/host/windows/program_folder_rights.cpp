/*
 * Walks from the program file up to the root of its drive and asks of each step whether its owner
 * and access list let anyone else change it. DescriptorText turns each step's rights into SDDL
 * text, which DescriptorWriterProblem judges together with the SID found by
 * InstallingAdministrator. The first problem ends the walk and becomes the answer.
 */
#include "host/windows/program_folder_rights.h"

#include "host/folder_descriptor_rule.h"
#include "windows/wide_text.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace ostrel::platform {

namespace {

// The text form of path's owner and access list; nullopt when unreadable.
std::optional<std::string> DescriptorText(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                             nullptr, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return std::nullopt;
  wchar_t* text = nullptr;
  const BOOL converted = ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
  LocalFree(descriptor);
  if (!converted) return std::nullopt;
  std::string sddl = Narrow(text, CP_UTF8);
  LocalFree(text);
  return sddl;
}

// The installing user, when an administrator: what they own is no one
// else's to change. Wine, too, names the user as the owner of every file.
std::vector<std::string> InstallingAdministrator() {
  BYTE admins_sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof admins_sid;
  BOOL is_admin = FALSE;
  // The null token stands for the caller's own. An administrator who runs without elevation holds
  // the group for deny only, which counts as no membership, so the list stays empty.
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_sid, &size) ||
      !CheckTokenMembership(nullptr, admins_sid, &is_admin) || !is_admin) {
    return {};
  }
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<BYTE> buffer(256);
  DWORD needed = 0;
  BOOL got = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &needed);
  // A SID too long for 256 bytes fails the first call but sets needed, and the second call uses
  // that size.
  if (!got && needed > buffer.size()) {
    buffer.resize(needed);
    got = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &needed);
  }
  CloseHandle(token);
  if (!got) return {};
  wchar_t* sid_text = nullptr;
  // The SID pointer leads into buffer, which must stay alive and unresized until the text is made.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid_text)) return {};
  std::vector<std::string> trusted{Narrow(sid_text, CP_UTF8)};
  LocalFree(sid_text);
  return trusted;
}

}  // namespace

std::optional<std::string> ProgramFolderRightsProblem(const std::filesystem::path& executable) {
  const auto also_trusted = InstallingAdministrator();
  std::error_code ec;
  // Links are resolved first, so the walk climbs the folders that really hold the program.
  const auto program = std::filesystem::weakly_canonical(executable, ec);
  if (ec) return "cannot examine " + Narrow(executable.wstring(), CP_UTF8) + ": " + ec.message();
  for (auto path = program;; path = path.parent_path()) {
    const std::string shown = Narrow(path.wstring(), CP_UTF8);
    const auto sddl = DescriptorText(path);
    // Unreadable rights count as a problem, not as a pass.
    if (!sddl) return "cannot read who may write " + shown;
    if (auto problem = DescriptorWriterProblem(*sddl, also_trusted)) {
      return "users other than Administrators, SYSTEM and TrustedInstaller may change " + shown + ": " + *problem;
    }
    // The test follows the checks so that the root is judged too: C:\A\b.exe, C:\A, then C:\. The
    // root is its own parent, so without this break the loop would not end.
    if (path == path.root_path() || path.parent_path() == path) break;
  }
  return std::nullopt;
}

}  // namespace ostrel::platform
