// Whether a program may be installed as a system service from where it lies.
// root starts it, the service's own user runs it, and an administrator starts
// the configurator beside it with root rights: whoever can write the folder,
// or any folder above it, can make root run code of their choosing.
#pragma once

#include <filesystem>
#include <string>

namespace ostrel::platform {

// "" when the executable and every folder above it belong to root and no
// other user can write them, and the folder lies outside the home folders
// (which the service's unit hides from it); otherwise the reason.
std::string ProgramFolderProblem(const std::filesystem::path& executable);

}  // namespace ostrel::platform
