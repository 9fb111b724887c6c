// The running executable, resolved from the running image. Every file of the
// system lives in its directory. One implementation per platform.
#pragma once

#include <filesystem>

namespace ostrel {

std::filesystem::path ExecutablePath();

inline std::filesystem::path ExecutableDirectory() { return ExecutablePath().parent_path(); }

}  // namespace ostrel
