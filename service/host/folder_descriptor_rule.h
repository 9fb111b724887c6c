// Who may change a file or folder on Windows, read from its security
// descriptor in the system's text form (SDDL). The Windows service runs as
// LocalSystem: whoever can write its program, or plant a file in a folder
// above it, can run code as LocalSystem. Portable text handling, so that the
// rule is tested wherever the tests run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform {

// Nothing when only Administrators, SYSTEM, TrustedInstaller or one of
// also_trusted (SIDs as "S-1-…") own the object and may write, delete or
// re-permission it; otherwise the reason, naming the SID. Entries that are
// only inherited by what is created below (inherit-only) do not count, nor do
// those that deny. A descriptor without an access list lets everyone in.
std::optional<std::string> DescriptorWriterProblem(std::string_view sddl,
                                                   const std::vector<std::string>& also_trusted = {});

}  // namespace ostrel::platform
