// Whether a program may be installed as a system service from where it lies.
// root starts it, the service's own user runs it, and an administrator starts
// the configurator beside it with root rights: whoever can write the folder,
// or any folder above it, can make root run code of their choosing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace ostrel::platform {

// The reason why others than root could change what lies at path, judged by
// st as lstat gives it; nothing when only root can.
std::optional<std::string> OthersMayChange(const std::filesystem::path& path, const struct stat& st);

// The check of one path's rights: nothing when it may stay as it is.
using RightsCheck = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// lstat, then OthersMayChange: the check every installation makes.
std::optional<std::string> OnlyRootMayChange(const std::filesystem::path& path);

// Where the check looks. The walk goes from the program up to top, top
// included, and no further; the home folders it refuses lie under top.
struct ProgramFolderSeams {
  std::filesystem::path top = "/";
  RightsCheck rights = OnlyRootMayChange;
};

// Nothing when the executable and every folder above it pass the rights
// check, and the folder lies outside the home folders (which the service's
// unit hides from it); otherwise the reason.
std::optional<std::string> ProgramFolderProblem(const std::filesystem::path& executable,
                                                const ProgramFolderSeams& seams = {});

}  // namespace ostrel::platform
