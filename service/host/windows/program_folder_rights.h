// Whether the service may be installed from where its program lies. It runs
// as LocalSystem: a user who can replace the program, or plant a file in its
// folder or a folder above, can make LocalSystem run code of their choosing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::platform {

// Nothing when the program and every folder above it are owned and writable
// only by Administrators, SYSTEM and TrustedInstaller (and the administrator
// who installs, whose own rights these are); otherwise the reason, in UTF-8.
std::optional<std::string> ProgramFolderRightsProblem(const std::filesystem::path& executable);

}  // namespace ostrel::platform
